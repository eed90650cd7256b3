/*
 * Reads, writes and renames files through POSIX calls and turns errno into error results. Writes
 * that must not be seen half done share one path: the content goes to a temporary file in the
 * destination's folder, is flushed, gets its final name by rename or link, and then the folder is
 * flushed too. Temporary names carry the process id, so processes do not collide, but threads of
 * one process can. The atomic text write takes the data write lock for that reason; the other
 * writers take no lock themselves.
 */
#include "app/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "app/data_lock.hpp"
#include "app/text.hpp"
#include "platform/environment.hpp"

namespace korvel {

// Follows symbolic links, so a dangling link counts as absent here but as present in entry_exists.
// Any other stat failure, such as a folder that may not be searched, also gives false.
bool path_exists(const fs::path& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0;
}

bool entry_exists(const fs::path& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0;
}

Result<std::string> read_file_bytes(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(os_error(errno));
  std::string out;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first, because close may overwrite errno.
      int err = errno;
      ::close(fd);
      return std::unexpected(os_error(err));
    }
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

Result<std::string> read_text_file(const fs::path& path) {
  auto bytes = read_file_bytes(path);
  if (!bytes) return bytes;
  if (!is_valid_utf8(*bytes)) {
    return std::unexpected(
        Error{ErrorKind::InvalidInput, path_text(path) + " is not valid UTF-8 text"});
  }
  return bytes;
}

// Makes missing parents first: with only a present, a/b/c creates a/b and then a/b/c, each with
// `mode` less the umask. Folders that exist keep their bits, and an empty path succeeds.
Status create_dirs(const fs::path& dir, mode_t mode) {
  if (dir.empty()) return {};
  struct stat st{};
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return std::unexpected(os_error(ENOTDIR));
  }
  if (dir.has_parent_path() && dir.parent_path() != dir) {
    if (auto parent = create_dirs(dir.parent_path(), mode); !parent) return parent;
  }
  // EEXIST is no failure: another thread or process may have made the folder since the stat above.
  if (::mkdir(dir.c_str(), mode) != 0 && errno != EEXIST) return std::unexpected(os_error(errno));
  return {};
}

namespace {

Status write_all(int fd, std::string_view content) {
  std::size_t done = 0;
  while (done < content.size()) {
    ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error(errno));
    }
    // write may take only part of the data: if 4 of 10 bytes go out, the next round sends the
    // other 6.
    done += static_cast<std::size_t>(n);
  }
  return {};
}

// Writes content to a file; `like` (when given) supplies permission bits and owner.
Status write_file(const fs::path& path, std::string_view content, mode_t mode,
                  const struct stat* like) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return std::unexpected(os_error(errno));
  if (like) {
    // Keep the replaced file's owner where allowed, and its permission bits.
    (void)::fchown(fd, like->st_uid, like->st_gid);
    (void)::fchmod(fd, like->st_mode & 07777);
  } else {
    (void)::fchmod(fd, mode);  // a leftover file of that name must not keep wider bits
  }
  auto written = write_all(fd, content);
  // Flushed before the caller renames, so the final name does not reach the disk ahead of its
  // content. The first error is the one reported, and the descriptor is closed in either case.
  if (written && ::fsync(fd) != 0) written = std::unexpected(os_error(errno));
  if (::close(fd) != 0 && written) written = std::unexpected(os_error(errno));
  return written;
}

}  // namespace

// Makes a new or renamed entry in the folder durable. Failures are not reported, since the file
// itself is already in place.
void sync_folder(const fs::path& dir) {
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;  // some file systems refuse to open folders
  ::fsync(fd);
  ::close(fd);
}

Status write_new_file(const fs::path& path, std::string_view content, mode_t mode) {
  return write_file(path, content, mode, nullptr);
}

// Readers of dest see the old file or the whole copy, never a part. The source is held in memory
// in full.
Status copy_file_complete(const fs::path& source, const fs::path& dest, mode_t mode) {
  auto bytes = read_file_bytes(source);
  if (!bytes) return std::unexpected(bytes.error());
  fs::path temp = dest;
  temp += ".part-" + std::to_string(platform::process_id());
  if (auto w = write_new_file(temp, *bytes, mode); !w) {
    ::unlink(temp.c_str());
    return w;
  }
  if (::rename(temp.c_str(), dest.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return std::unexpected(os_error(err));
  }
  sync_folder(dest.parent_path());
  return {};
}

// Returns the name it got: for stem "a" and extension "json" it tries a.json, then a-2.json, then
// a-3.json. Any link error other than a taken name ends the search.
Result<fs::path> write_unique_file(const fs::path& dir, const std::string& stem,
                                   const std::string& extension, std::string_view content) {
  fs::path temp = dir / ("." + stem + ".tmp-" + std::to_string(platform::process_id()));
  if (auto written = write_new_file(temp, content); !written) {
    ::unlink(temp.c_str());
    return std::unexpected(written.error());
  }
  // link() refuses a name that exists, so two files of the same stem both survive.
  for (int n = 1;; ++n) {
    fs::path candidate = dir / (stem + (n == 1 ? "" : "-" + std::to_string(n)) + "." + extension);
    if (::link(temp.c_str(), candidate.c_str()) == 0) {
      ::unlink(temp.c_str());
      sync_folder(dir);
      return candidate;
    }
    if (errno != EEXIST) {
      int err = errno;
      ::unlink(temp.c_str());
      return std::unexpected(os_error(err));
    }
  }
}

Status remove_file(const fs::path& path) {
  if (::unlink(path.c_str()) != 0) return std::unexpected(os_error(errno));
  return {};
}

Status rename_durable(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(os_error(errno));
  sync_folder(to.parent_path());
  return {};
}

// A rename onto a symbolic link would replace the link itself, so writes go to the file it leads
// to. If that cannot be resolved, the path is returned as given.
fs::path resolve_write_target(const fs::path& path) {
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(path, ec))) {
    auto resolved = fs::weakly_canonical(path, ec);
    if (!ec) return resolved;
  }
  return path;
}

// For process 42, settings.json gives settings.json.tmp-42, while .env and a name without a dot
// take the default extension, as in .env.tmp.tmp-42.
fs::path atomic_temp_path(const fs::path& path) {
  // The extension is what follows the last dot of the name, unless that dot starts the name.
  std::string name = path.filename().native();
  std::string extension = "tmp";
  std::string stem = name;
  if (auto dot = name.rfind('.'); dot != std::string::npos && dot != 0) {
    std::string ext = name.substr(dot + 1);
    if (is_valid_utf8(ext)) {
      extension = ext;
      stem = name.substr(0, dot);
    }
  }
  return path.parent_path() / (stem + "." + extension + ".tmp-" +
                               std::to_string(platform::process_id()));
}

Status write_text_atomic(const fs::path& requested, std::string_view text) {
  // The temporary name is per process, not per thread.
  std::lock_guard lock(data_write_lock());
  // Resolved before the temporary name is formed, so both lie in the real target's folder and the
  // rename stays within it.
  fs::path path = resolve_write_target(requested);
  if (path.has_parent_path()) {
    if (auto made = create_dirs(path.parent_path()); !made) return made;
  }
  struct stat old{};
  // Only an existing regular file passes on its owner and permission bits; otherwise the new file
  // gets 0600.
  bool had_target = ::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  fs::path temp = atomic_temp_path(path);
  if (auto w = write_file(temp, text, 0600, had_target ? &old : nullptr); !w) return w;
  return rename_durable(temp, path);
}

}  // namespace korvel
