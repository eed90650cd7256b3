#include "store/files.hpp"

#include <algorithm>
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

Result<json> read_lenient_json(const fs::path& path, Bom bom) {
  if (!path_exists(path)) return json::object();
  auto text = read_text_file(path);
  if (!text) return std::unexpected(text.error());
  return parse_lenient_json(*text, path_text(path), bom);
}

namespace {

std::string pid_text() { return std::to_string(platform::process_id()); }

// The target's name as its working files carry it.
std::string working_name(const fs::path& target) {
  std::string name = path_string(target.filename());
  if (name.empty() || !is_valid_utf8(name)) name = "config";
  return name;
}

// ".<name>.korvel.<kind>-": built by appending, since GCC 12 reports a false -Wrestrict on
// "literal" + std::string&& in optimised builds.
std::string working_prefix(const std::string& name, std::string_view kind) {
  std::string prefix(".");
  prefix.append(name).append(".korvel.").append(kind).append("-");
  return prefix;
}

constexpr std::string_view kKinds[] = {"tmp", "rollback", "part"};

bool is_decimal(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// `name` is `prefix` followed by a process id.
bool names_pid(std::string_view name, std::string_view prefix) {
  return name.starts_with(prefix) && is_decimal(name.substr(prefix.size()));
}

// A working file of ours for some file: ".<anything>.korvel.<kind>-<digits>".
bool is_marked_working_name(std::string_view name, std::string_view kind) {
  const std::string tag = std::string(".korvel.").append(kind).append("-");
  const auto at = name.rfind(tag);
  return name.starts_with('.') && at != std::string_view::npos && at > 1 &&
         is_decimal(name.substr(at + tag.size()));
}

// The forms earlier versions gave their working files: "<name>.tmp-<digits>", "<name>.part-<digits>".
bool is_old_working_name(std::string_view name) {
  for (std::string_view tag : {std::string_view(".tmp-"), std::string_view(".part-")}) {
    const auto at = name.rfind(tag);
    if (at != std::string_view::npos && at > 0 && is_decimal(name.substr(at + tag.size()))) return true;
  }
  return false;
}

// Regular files of `dir` (no link, no folder) whose names `leftover` picks; removed after the
// listing, so removing never disturbs it.
template <typename Pick>
void remove_regular_files(const fs::path& dir, Pick leftover) {
  std::error_code ec;
  fs::directory_iterator entries(dir.empty() ? fs::path(".") : dir, ec);
  std::vector<fs::path> stale;
  for (; !ec && entries != fs::directory_iterator(); entries.increment(ec)) {
    const std::string name = path_string(entries->path().filename());
    if (!leftover(std::string_view(name))) continue;
    std::error_code type_ec;
    if (entries->symlink_status(type_ec).type() == fs::file_type::regular && !type_ec) {
      stale.push_back(entries->path());
    }
  }
  for (const auto& path : stale) (void)remove_file(path);
}

}  // namespace

fs::path working_path(const fs::path& target, std::string_view kind) {
  return target.parent_path() / utf8_path(working_prefix(working_name(target), kind) + pid_text());
}

fs::path working_temp_path(const fs::path& target) { return working_path(target, "tmp"); }
fs::path rollback_path(const fs::path& target) { return working_path(target, "rollback"); }

void remove_stale_parts(const fs::path& dir) {
  remove_regular_files(dir, [](std::string_view name) { return is_marked_working_name(name, "part"); });
}

void remove_data_folder_leftovers(const fs::path& dir) {
  remove_regular_files(dir, [](std::string_view name) {
    return std::ranges::any_of(kKinds, [&](std::string_view kind) { return is_marked_working_name(name, kind); }) ||
           is_old_working_name(name);
  });
}

void remove_stale_working_files(const fs::path& target) {
  const fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  const std::string name = working_name(target);
  // A process killed after moving the old file aside, where the file system has no links, left
  // the only copy at the rollback name: it goes back, never away.
  if (!entry_exists(target)) {
    const std::string prefix = working_prefix(name, "rollback");
    std::error_code ec;
    fs::directory_iterator entries(dir, ec);
    for (; !ec && entries != fs::directory_iterator(); entries.increment(ec)) {
      const std::string entry = path_string(entries->path().filename());
      std::error_code type_ec;
      if (names_pid(entry, prefix) &&
          entries->symlink_status(type_ec).type() == fs::file_type::regular && !type_ec) {
        (void)platform::rename_file(entries->path(), target);
        break;
      }
    }
  }
  remove_regular_files(dir, [&](std::string_view entry) {
    return std::ranges::any_of(kKinds, [&](std::string_view kind) { return names_pid(entry, working_prefix(name, kind)); });
  });
}

Result<StagedReplacement> stage_replacement(const fs::path& requested, std::string_view content,
                                            WorkingFiles working, Holds holds) {
  const fs::path target = platform::resolve_write_target(requested);
  if (target.has_parent_path()) {
    if (auto made = create_dirs(target.parent_path()); !made) return std::unexpected(made.error());
  }
  const bool with_rollback = working == WorkingFiles::WithRollback;
  // Another application's folder is refused before anything is written next to it.
  if (with_rollback && platform::is_directory(target)) return std::unexpected(os_error(EISDIR));
  remove_stale_working_files(target);
  StagedReplacement staged{.target = target, .temp = working_temp_path(target), .working = working};
  // A working file that could not be completed stays for the next write to remove.
  if (auto written = platform::write_file(staged.temp, content, 0600); !written) {
    return std::unexpected(written.error());
  }
  // Only the complete file takes the old one's bits and owner; a new file stays 0600.
  if (auto identity = platform::regular_file_identity(target)) {
    if (holds == Holds::Secret) identity->mode &= ~0077u;
    (void)platform::set_identity(staged.temp, *identity);
  }
  return staged;
}

void discard_replacement(const StagedReplacement& staged) { (void)remove_file(staged.temp); }

Status atomic_replace(const fs::path& requested, std::string_view content, WorkingFiles working,
                      Holds holds) {
  auto staged = stage_replacement(requested, content, working, holds);
  if (!staged) return std::unexpected(staged.error());
  return commit_replacement(*staged);
}

Status commit_replacement(const StagedReplacement& staged) {
  const fs::path& target = staged.target;
  const fs::path& temp = staged.temp;
  const bool with_rollback = staged.working == WorkingFiles::WithRollback;
  const bool keeps_rollback = with_rollback && path_exists(target);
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
  return atomic_replace(path, text, WorkingFiles::NoRollback);
}

Status publish_file(const fs::path& dest, std::string_view content) {
  remove_stale_parts(dest.parent_path());
  const fs::path temp = working_path(dest, "part");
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
