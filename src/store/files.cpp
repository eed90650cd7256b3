#include "store/files.hpp"

#include <cerrno>
#include <vector>

#include "base/text.hpp"
#include "platform/environment.hpp"

namespace korvel {

Result<std::string> read_text_file(const fs::path& path) {
  auto bytes = read_file_bytes(path);
  if (!bytes) return bytes;
  if (!is_valid_utf8(*bytes)) {
    return std::unexpected(
        Error{ErrorKind::InvalidInput, path_text(path) + " is not valid UTF-8 text"});
  }
  return bytes;
}

namespace {

std::string pid_text() { return std::to_string(platform::process_id()); }

// The target's name for the working files of other applications' files.
std::string working_name(const fs::path& target) {
  std::string name = path_string(target.filename());
  if (name.empty() || !is_valid_utf8(name)) name = "config";
  return name;
}

// ".<name><tag><pid>". Built by appending: GCC 12 reports a false -Wrestrict on
// "literal" + std::string&& in optimised builds.
std::string hidden_name(const std::string& name, std::string_view tag) {
  std::string hidden(".");
  hidden.append(name).append(tag).append(pid_text());
  return hidden;
}

}  // namespace

fs::path working_temp_path(const fs::path& target, WorkingFiles working) {
  if (working == WorkingFiles::WithRollback) {
    return target.parent_path() / utf8_path(hidden_name(working_name(target), ".korvel.tmp-"));
  }
  // The extension is what follows the last dot of the name, unless that dot starts the name.
  std::string name = path_string(target.filename());
  std::string extension = "tmp";
  std::string stem = name;
  if (auto dot = name.rfind('.'); dot != std::string::npos && dot != 0) {
    std::string ext = name.substr(dot + 1);
    if (is_valid_utf8(ext)) {
      extension = ext;
      stem = name.substr(0, dot);
    }
  }
  return target.parent_path() / utf8_path(stem + "." + extension + ".tmp-" + pid_text());
}

fs::path rollback_path(const fs::path& target) {
  return target.parent_path() / utf8_path(hidden_name(working_name(target), ".korvel.rollback-"));
}

fs::path atomic_temp_path(const fs::path& path) {
  return working_temp_path(path, WorkingFiles::Plain);
}
fs::path replace_temp_path(const fs::path& target) {
  return working_temp_path(target, WorkingFiles::WithRollback);
}
fs::path replace_rollback_path(const fs::path& target) { return rollback_path(target); }

namespace {

bool is_decimal(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The working file names of `target` without their process id.
std::vector<std::string> working_prefixes(const fs::path& target) {
  auto strip_pid = [](const fs::path& path) {
    std::string name = path_string(path.filename());
    return name.substr(0, name.rfind('-') + 1);
  };
  return {strip_pid(working_temp_path(target, WorkingFiles::WithRollback)),
          strip_pid(rollback_path(target)),
          strip_pid(working_temp_path(target, WorkingFiles::Plain)),
          path_string(target.filename()) + ".part-"};
}

// Removes entries of `dir` named one of `prefixes` followed by a process id.
void remove_named(const fs::path& dir, const std::vector<std::string>& prefixes) {
  std::error_code ec;
  fs::directory_iterator entries(dir.empty() ? fs::path(".") : dir, ec);
  std::vector<fs::path> stale;
  for (; !ec && entries != fs::directory_iterator(); entries.increment(ec)) {
    const std::string name = path_string(entries->path().filename());
    for (const auto& prefix : prefixes) {
      if (name.starts_with(prefix) && is_decimal(std::string_view(name).substr(prefix.size()))) {
        stale.push_back(entries->path());
        break;
      }
    }
  }
  for (const auto& path : stale) (void)remove_file(path);
}

}  // namespace

void remove_stale_parts(const fs::path& dir) {
  std::error_code ec;
  fs::directory_iterator entries(dir, ec);
  std::vector<fs::path> stale;
  for (; !ec && entries != fs::directory_iterator(); entries.increment(ec)) {
    const std::string name = path_string(entries->path().filename());
    auto part = name.rfind(".part-");
    if (part != std::string::npos && is_decimal(std::string_view(name).substr(part + 6))) {
      stale.push_back(entries->path());
    }
  }
  for (const auto& path : stale) (void)remove_file(path);
}

void remove_stale_working_files(const fs::path& target) {
  // A process killed after moving the old file aside, where the file system has no links, left
  // the only copy at the rollback name: it goes back, never away.
  if (!entry_exists(target)) {
    const std::string rollback_prefix = path_string(rollback_path(target).filename());
    const std::string prefix = rollback_prefix.substr(0, rollback_prefix.rfind('-') + 1);
    std::error_code ec;
    fs::directory_iterator entries(target.parent_path().empty() ? fs::path(".") : target.parent_path(), ec);
    for (; !ec && entries != fs::directory_iterator(); entries.increment(ec)) {
      const std::string name = path_string(entries->path().filename());
      if (name.starts_with(prefix) && is_decimal(std::string_view(name).substr(prefix.size()))) {
        (void)platform::rename_file(entries->path(), target);
        break;
      }
    }
  }
  remove_named(target.parent_path(), working_prefixes(target));
}

Status atomic_replace(const fs::path& requested, std::string_view content, WorkingFiles working,
                      Holds holds) {
  const fs::path target = platform::resolve_write_target(requested);
  if (target.has_parent_path()) {
    if (auto made = create_dirs(target.parent_path()); !made) return made;
  }
  const bool with_rollback = working == WorkingFiles::WithRollback;
  // Another application's folder is refused before anything is written next to it.
  if (with_rollback && platform::is_directory(target)) return std::unexpected(os_error(EISDIR));
  remove_stale_working_files(target);
  const fs::path temp = working_temp_path(target, working);
  const bool had_target = path_exists(target);
  // A working file that could not be completed stays for the next write to remove.
  if (auto written = platform::write_file(temp, content, 0600); !written) return written;
  // Only the complete file takes the old one's bits and owner; a new file stays 0600.
  if (auto identity = platform::regular_file_identity(target)) {
    if (holds == Holds::Secret) identity->mode &= ~0077u;
    (void)platform::set_identity(temp, *identity);
  }

  const bool keeps_rollback = with_rollback && had_target;
  const fs::path rollback = rollback_path(target);
  if (keeps_rollback) {
    // The old file stays at its name until the rename replaces it in one step; the rollback
    // name holds a second link to it. Without hard links, it is moved aside instead.
    (void)remove_file(rollback);
    if (!platform::link_file(target, rollback)) {
      if (auto moved = platform::rename_file(target, rollback); !moved) return moved;
    }
  }
  if (auto renamed = platform::rename_file(temp, target); !renamed) {
    if (with_rollback) {
      if (keeps_rollback && path_exists(rollback) && !path_exists(target)) {
        (void)platform::rename_file(rollback, target);
      } else if (keeps_rollback) {
        (void)remove_file(rollback);
      }
      (void)remove_file(temp);
    }
    return renamed;
  }
  platform::sync_folder(target.parent_path());
  if (keeps_rollback) return remove_file(rollback);
  return {};
}

Status write_text_atomic(const fs::path& path, std::string_view text) {
  return atomic_replace(path, text, WorkingFiles::Plain);
}

Status publish_file(const fs::path& dest, std::string_view content) {
  remove_stale_parts(dest.parent_path());
  fs::path temp = dest;
  temp += ".part-" + pid_text();
  if (auto written = platform::write_file(temp, content, 0600); !written) {
    (void)remove_file(temp);
    return written;
  }
  if (auto published = platform::publish_without_replacing(temp, dest); !published) {
    (void)remove_file(temp);
    return published;
  }
  platform::sync_folder(dest.parent_path());
  return {};
}

Result<fs::path> write_unique_file(const fs::path& dir, const std::string& stem,
                                   const std::string& extension, std::string_view content) {
  remove_stale_parts(dir);
  for (int n = 1;; ++n) {
    std::string suffix = n == 1 ? std::string() : std::string("-").append(std::to_string(n));
    fs::path candidate = dir / (stem + suffix + "." + extension);
    if (entry_exists(candidate)) continue;
    auto published = publish_file(candidate, content);
    if (published) return candidate;
    // Taken meanwhile: the next number.
    if (published.error().kind != ErrorKind::AlreadyExists) return std::unexpected(published.error());
  }
}

}  // namespace korvel
