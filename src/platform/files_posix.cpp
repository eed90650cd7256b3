/*
 * Carries out the file operations on Linux with direct system calls and hands a failed call's
 * errno back as an error value through os_error. Queries ask stat or lstat, the difference being
 * whether a link at the end of the path is followed. Readers open first and then judge the
 * descriptor they hold, so the file checked is the file read. Writing, publishing and folder
 * syncing are separate steps that a caller combines; none of them calls another. The file lock is
 * an flock on an open descriptor and lasts as long as that descriptor does.
 */
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "base/text.hpp"
#include "platform/files.hpp"

namespace korvel::platform {

bool path_exists(const fs::path& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0;
}

bool entry_exists(const fs::path& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0;
}

bool is_directory(const fs::path& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_writable_directory(const fs::path& path) {
  // Creating an entry needs search permission as well as write permission on the folder, hence
  // both W_OK and X_OK.
  return platform::is_directory(path) && ::access(path.c_str(), W_OK | X_OK) == 0;
}

std::optional<FileIdentity> regular_file_identity(const fs::path& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // The mask drops the file type and keeps the permission, set-ID and sticky bits: an st_mode of
  // 0100644 becomes 0644.
  return FileIdentity{.mode = static_cast<unsigned>(st.st_mode & 07777),
                      .owner = static_cast<unsigned>(st.st_uid),
                      .group = static_cast<unsigned>(st.st_gid)};
}

std::optional<FileStamp> file_stamp(const fs::path& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) return std::nullopt;
  // With a null buffer realpath allocates the result itself, so it has to be freed once the stamp
  // holds its own copy.
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) return std::nullopt;
  FileStamp stamp{.path = fs::path(real),
                  .size = static_cast<std::uintmax_t>(st.st_size),
                  .modified_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
                  .volume = static_cast<std::uint64_t>(st.st_dev),
                  .file = static_cast<std::uint64_t>(st.st_ino),
                  .folder = S_ISDIR(st.st_mode)};
  ::free(real);
  return stamp;
}

Result<std::string> read_file_head(const fs::path& path, std::size_t max) {
  // O_NONBLOCK lets the open of a FIFO without a writer return at once, and O_NOCTTY keeps a
  // terminal from becoming the controlling one; the type check below then refuses both.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::unexpected(os_error(errno));
  struct stat st{};
  const int err = ::fstat(fd, &st) != 0 ? errno : (S_ISREG(st.st_mode) ? 0 : EINVAL);
  if (err != 0) {
    ::close(fd);
    return std::unexpected(os_error(err));
  }
  // What the file holds now: a file that grows meanwhile is read as it was.
  const std::size_t want = std::min(max, static_cast<std::size_t>(st.st_size));
  std::string out(want, '\0');
  std::size_t filled = 0;
  // One read may return less than asked for, so the loop goes on until `want` bytes are in. With
  // max 4 and a 10-byte file, want is 4.
  while (filled < want) {
    ssize_t n = ::read(fd, out.data() + filled, want - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      return std::unexpected(os_error(err));
    }
    // The file shrank after fstat; the resize below cuts off the unfilled zero bytes.
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  ::close(fd);
  out.resize(filled);
  return out;
}

Result<std::string> read_file_bytes(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::unexpected(os_error(errno));
  struct stat st{};
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    return std::unexpected(os_error(err));
  }
  // Closes the descriptor as well as building the error, so a caller must return its result at
  // once and not touch fd again.
  auto refuse = [&](const std::string& why) -> Result<std::string> {
    ::close(fd);
    return std::unexpected(Error{ErrorKind::InvalidInput, "Refusing to read " +
                                                              utf8_lossy(path.native()) + ": " + why});
  };
  if (!S_ISREG(st.st_mode)) return refuse("it is not a regular file");
  if (static_cast<std::uintmax_t>(st.st_size) > kMaxReadBytes) return refuse("it is larger than 64 MiB");
  std::string out;
  // The size only sets the reservation; the loop reads to the real end of the file, whatever fstat
  // said.
  out.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return std::unexpected(os_error(err));
    }
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
    // Tested after the append, so `out` can pass the limit by at most one 64 KiB buffer before the
    // read is refused.
    if (out.size() > kMaxReadBytes) return refuse("it is larger than 64 MiB");  // it grew
  }
  ::close(fd);
  return out;
}

Status create_dirs(const fs::path& dir, unsigned mode) {
  if (dir.empty()) return {};
  struct stat st{};
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return std::unexpected(os_error(ENOTDIR));
  }
  // Ancestors come first, since mkdir makes one level only. For "a/b" this recurses into "a",
  // which has no parent path and ends the recursion; the root is its own parent, which the second
  // test catches.
  if (dir.has_parent_path() && dir.parent_path() != dir) {
    if (auto parent = create_dirs(dir.parent_path(), mode); !parent) return parent;
  }
  // EEXIST is accepted because another process may create the folder between the stat above and
  // this call.
  if (::mkdir(dir.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) {
    return std::unexpected(os_error(errno));
  }
  return {};
}

namespace {

// Repeats write until everything is taken, because one call may accept only part: after 3 of 10
// bytes the next call starts at offset 3 with 7 left. Empty content succeeds without a call. The
// descriptor stays the caller's to close.
Status write_all(int fd, std::string_view content) {
  std::size_t done = 0;
  while (done < content.size()) {
    ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error(errno));
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace

// Truncates in place, so a failure after the open leaves an empty or partial file under this name.
// O_NOFOLLOW makes the open fail when the name itself is a symbolic link.
Status write_file(const fs::path& path, std::string_view content, unsigned mode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                  static_cast<mode_t>(mode));
  if (fd < 0) return std::unexpected(os_error(errno));
  (void)::fchmod(fd, static_cast<mode_t>(mode));  // a leftover file of that name must not keep wider bits
  auto written = write_all(fd, content);
  // The first error is the one reported: fsync runs only after a complete write, while close runs
  // in every case and its error counts only if nothing failed before.
  if (written && ::fsync(fd) != 0) written = std::unexpected(os_error(errno));
  if (::close(fd) != 0 && written) written = std::unexpected(os_error(errno));
  return written;
}

Status set_identity(const fs::path& path, const FileIdentity& identity) {
  // Only root may hand a file to another owner; anyone else's copy stays their own.
  [[maybe_unused]] int owner_kept =
      ::chown(path.c_str(), static_cast<uid_t>(identity.owner), static_cast<gid_t>(identity.group));
  // The mode is set after the owner because chown can clear the set-user-ID and set-group-ID bits.
  if (::chmod(path.c_str(), static_cast<mode_t>(identity.mode)) != 0) {
    return std::unexpected(os_error(errno));
  }
  return {};
}

Status link_file(const fs::path& existing, const fs::path& new_name) {
  if (::link(existing.c_str(), new_name.c_str()) != 0) return std::unexpected(os_error(errno));
  return {};
}

Status publish_without_replacing(const fs::path& from, const fs::path& to) {
  // link never replaces an existing name, so the test for a free name and the taking of it are one
  // atomic step.
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return {};
  }
  if (errno == EEXIST) return std::unexpected(os_error(EEXIST));
  // No hard links here (vfat, exFAT, some network shares): a rename that refuses to replace.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  // EINVAL means the file system does not support the no-replace flag, ENOSYS that the kernel
  // lacks the call. Other errors are real failures and end here.
  if (errno != EINVAL && errno != ENOSYS) return std::unexpected(os_error(errno));
  // Neither: only a plain rename is left, after a look (every writer holds the write lock).
  struct stat st{};
  // lstat, so that a dangling link also counts as a taken name.
  if (::lstat(to.c_str(), &st) == 0) return std::unexpected(os_error(EEXIST));
  if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(os_error(errno));
  return {};
}

Status rename_file(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(os_error(errno));
  return {};
}

Status remove_file(const fs::path& path) {
  if (::unlink(path.c_str()) != 0) return std::unexpected(os_error(errno));
  return {};
}

void sync_folder(const fs::path& dir) {
  // An empty path stands for the current folder, which is what parent_path() gives for a bare file
  // name.
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;  // some file systems refuse to open folders
  ::fsync(fd);
  ::close(fd);
}

std::string write_access_hint(const fs::path& folder) {
  return "Check who owns the folder (ls -ld " + path_text(folder) + ").";
}

// Follows links at the final name one hop at a time, so that a dangling link still yields the
// place its file would have. A path that is no link comes back exactly as given, even if one of
// its folders is a link.
fs::path resolve_write_target(const fs::path& path) {
  fs::path current = path;
  // A loop of links is left to the write, which reports it.
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(current, ec)) || ec) break;
    fs::path target = fs::read_symlink(current, ec);
    if (ec) break;
    // A relative target counts from the folder of the link, not from the working directory: /a/l
    // pointing to ../b/f gives /a/../b/f, tidied after the loop.
    current = target.is_absolute() ? target : current.parent_path() / target;
  }
  if (current == path) return path;
  std::error_code ec;
  // Resolves the part of the path that exists and only normalizes the rest, so a missing file is
  // no error.
  auto normal = fs::weakly_canonical(current, ec);
  return ec ? current.lexically_normal() : normal;
}

FileLock::~FileLock() {
  // A moved-from lock holds -1 and closes nothing, so the descriptor is closed once.
  if (handle_ >= 0) ::close(static_cast<int>(handle_));  // closing releases the lock
}

Result<FileLock> FileLock::acquire(const fs::path& path, std::chrono::milliseconds wait) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return std::unexpected(os_error(errno));
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    // Tried without blocking and polled every 20 ms, because a blocking flock has no time limit.
    // The try comes before the deadline test, so a wait of zero still makes one attempt.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return FileLock(fd);
    if (errno != EWOULDBLOCK && errno != EINTR) {
      int err = errno;
      ::close(fd);
      return std::unexpected(os_error(err));
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      ::close(fd);
      return std::unexpected(Error{ErrorKind::TimedOut, "the lock is held"});
    }
    ::usleep(20000);
  }
}

}  // namespace korvel::platform
