#pragma once
// File primitives: the one place that makes the OS's file system calls. Everything that writes
// files safely (atomic replacement, first-state copies, backups) is built above, in store/.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace korvel::platform {

namespace fs = std::filesystem;

// Permission bits and owner of an existing regular file, so its replacement can keep them.
struct FileIdentity {
  unsigned mode = 0;
  unsigned owner = 0;
  unsigned group = 0;
};

// True when the path's metadata can be read, following links; any failure counts as absent.
[[nodiscard]] bool path_exists(const fs::path& path);
// True when something stands at that name, a dangling link included (links are not followed).
[[nodiscard]] bool entry_exists(const fs::path& path);
// True when the path (links followed) is a folder.
[[nodiscard]] bool is_directory(const fs::path& path);
// True when this user may create entries in the folder (links followed).
[[nodiscard]] bool is_writable_directory(const fs::path& path);
// The identity of the regular file at `path` (links followed); nullopt for anything else.
[[nodiscard]] std::optional<FileIdentity> regular_file_identity(const fs::path& path);

// What tells a program file apart from the one that stood there before, without reading it:
// where it is (links followed), its size, its modification time and its id on its volume
// (inode and device; file index and volume serial on Windows). A same-size rewrite within the
// clock's tick keeps size and time, but a new file renamed over the old one has a new id.
struct FileStamp {
  fs::path path;  // links followed
  std::uintmax_t size = 0;
  std::int64_t modified_ns = 0;
  std::uint64_t volume = 0;
  std::uint64_t file = 0;
  bool folder = false;
  bool operator==(const FileStamp&) const = default;
};
// A regular file or a folder (links followed); nullopt for anything else or nothing.
[[nodiscard]] std::optional<FileStamp> file_stamp(const fs::path& path);

// At most `max` bytes from the start of a regular file (links followed), never blocking.
[[nodiscard]] Result<std::string> read_file_head(const fs::path& path, std::size_t max);

// Files of other applications may be anything: only a regular file (or a link to one) of at
// most this size is read, and opening never blocks (a FIFO, a device or a folder is refused).
inline constexpr std::uintmax_t kMaxReadBytes = 64u << 20;
[[nodiscard]] Result<std::string> read_file_bytes(const fs::path& path);

// Creates the folder and every missing ancestor; folders made here get `mode`.
[[nodiscard]] Status create_dirs(const fs::path& dir, unsigned mode = 0700);

// Creates or truncates `path` with `mode`, writes `content` and flushes it to disk.
[[nodiscard]] Status write_file(const fs::path& path, std::string_view content, unsigned mode);
// Gives a file the permission bits and, where allowed, the owner of `identity`.
[[nodiscard]] Status set_identity(const fs::path& path, const FileIdentity& identity);

// A second name for an existing file; fails with AlreadyExists when the name is taken.
[[nodiscard]] Status link_file(const fs::path& existing, const fs::path& new_name);
// Gives the complete file `from` the name `to` unless something stands there already
// (AlreadyExists); `from` is gone afterwards. A hard link where the file system has them, a
// rename that refuses to replace where it does not.
[[nodiscard]] Status publish_without_replacing(const fs::path& from, const fs::path& to);
// Renames, replacing whatever stands at `to`.
[[nodiscard]] Status rename_file(const fs::path& from, const fs::path& to);
[[nodiscard]] Status remove_file(const fs::path& path);
// Flushes a folder's entries to disk (best effort).
void sync_folder(const fs::path& dir);

// What a person can do when `folder` refused a write, as one sentence naming it.
[[nodiscard]] std::string write_access_hint(const fs::path& folder);

// A target that is a symbolic link resolves to the file it points at, so writes go through it;
// a dangling link resolves to where its file would be.
[[nodiscard]] fs::path resolve_write_target(const fs::path& path);

// An exclusive lock on a file, shared by every process of the user; released when destroyed.
class FileLock {
 public:
  // Creates the file (0600) when missing. Waits at most `wait`, then fails with TimedOut.
  [[nodiscard]] static Result<FileLock> acquire(const fs::path& path,
                                                std::chrono::milliseconds wait);
  FileLock(FileLock&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }
  FileLock& operator=(FileLock&&) = delete;
  FileLock(const FileLock&) = delete;
  ~FileLock();

 private:
  explicit FileLock(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_ = -1;  // a descriptor or a HANDLE
};

}  // namespace korvel::platform
