/*
 * Looks up per-user folders, variables and the process id through POSIX calls, trying environment
 * variables before falling back to the password database or a fixed default.
 */
#include "platform/environment.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace korvel::platform {

std::filesystem::path home_dir() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf returns -1 when it has no fixed size to suggest; the buffer is then 16384 bytes.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // A user without an entry also returns 0, with found left null. pw_dir points into the buffer,
  // so it is copied into the returned path before the buffer goes.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir && *found->pw_dir) {
    return found->pw_dir;
  }
  return ".";
}

std::optional<std::string> env(const char* name) {
  if (const char* value = std::getenv(name)) return std::string(value);
  return std::nullopt;
}

long process_id() { return static_cast<long>(getpid()); }

std::filesystem::path user_settings_dir() {
#ifdef __APPLE__
  return home_dir() / "Library" / "Application Support";
#else
  // A relative value such as "conf" is ignored, and ~/.config is used.
  if (auto xdg = env("XDG_CONFIG_HOME"); xdg && std::filesystem::path(*xdg).is_absolute()) {
    return *xdg;
  }
  return home_dir() / ".config";
#endif
}

std::string profile_line(std::string_view name, std::string_view value) {
  std::string line = "export ";
  line.append(name).append("=").append(value);
  return line;
}

}  // namespace korvel::platform
