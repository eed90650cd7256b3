# Sourced by scripts/package and scripts/test: CMake options that build a tree the way the Debian
# package is built, with Debian's hardening flags and /usr as the prefix (the watch unit names the
# installed program's path). CMake reads no CPPFLAGS; the fortify level travels with the compiler
# flags. Given on the command line, they also take effect in a tree configured before.
debian_flags=(
  -DCMAKE_INSTALL_PREFIX=/usr
  "-DCMAKE_C_FLAGS=$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
  "-DCMAKE_CXX_FLAGS=$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
  "-DCMAKE_EXE_LINKER_FLAGS=$(dpkg-buildflags --get LDFLAGS)"
  "-DCMAKE_SHARED_LINKER_FLAGS=$(dpkg-buildflags --get LDFLAGS)"
)
