/*
 * Keeps an undo trail around edits to client files. write_json_guarded is the full write path: it
 * settles the first state, then writes a timestamped backup, then swaps in the new content, and
 * stops at the first failure so the file is not replaced without both records. restore_file reads
 * back only the first state, never the timestamped backups. Both sides find that state by the same
 * tool and label pair, so the pair must stay the same between writing and restoring.
 */
#include "tool_connector/backups.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "app/files.hpp"
#include "app/preferences.hpp"
#include "app/text.hpp"
#include "platform/environment.hpp"
#include "tool_connector/lenient_json.hpp"

namespace korvel {

fs::path tool_backup_dir(std::string_view tool) {
  return data_dir() / "tool-backups" / std::string(tool);
}

fs::path pristine_path(std::string_view tool, std::string_view label) {
  return tool_backup_dir(tool) / (std::string(label) + ".pristine");
}

fs::path missing_marker_path(std::string_view tool, std::string_view label) {
  return tool_backup_dir(tool) / (std::string(label) + ".pristine.missing");
}

// Either form counts as a recorded first state: a copy, or a marker saying there was no file to
// copy.
bool has_pristine(std::string_view tool, std::string_view label) {
  return path_exists(pristine_path(tool, label)) || path_exists(missing_marker_path(tool, label));
}

// Does nothing once a first state is recorded. Without that check, a second configure run would
// store the connector's own output as the original, and a restore would bring that back.
Status ensure_pristine(std::string_view tool, std::string_view label, const fs::path& file) {
  if (has_pristine(tool, label)) return {};
  if (auto made = create_dirs(tool_backup_dir(tool)); !made) return made;
  if (!path_exists(file)) return write_new_file(missing_marker_path(tool, label), "");
  // Copied under a temporary name first: a partial copy is never taken for the first state.
  return copy_file_complete(file, pristine_path(tool, label));
}

namespace {

long long unix_seconds() {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now).count();
  return seconds < 0 ? 0 : seconds;
}

}  // namespace

// For label "settings" at Unix second 1700000000 the name stem is "settings.backup-1700000000".
// The "json" or "missing" ending tells an empty file apart from an absent one, since both give
// empty content.
Result<fs::path> take_backup(std::string_view tool, std::string_view label, const fs::path& file) {
  fs::path dir = tool_backup_dir(tool);
  if (auto made = create_dirs(dir); !made) return std::unexpected(made.error());
  bool exists = path_exists(file);
  std::string content;
  if (exists) {
    auto bytes = read_file_bytes(file);
    if (!bytes) return std::unexpected(bytes.error());
    content = std::move(*bytes);
  }
  return write_unique_file(dir, std::string(label) + ".backup-" + std::to_string(unix_seconds()),
                           exists ? "json" : "missing", content);
}

namespace {

// The name becomes part of the temporary file names, so an empty or non-UTF-8 one is swapped for
// "config".
std::string working_name(const fs::path& target) {
  std::string name = target.filename().native();
  if (name.empty() || !is_valid_utf8(name)) name = "config";
  return name;
}

}  // namespace

// The temporary file sits in the target's own folder because a rename replaces a file in one step
// only within one filesystem. The process id keeps two processes from sharing a name.
fs::path replace_temp_path(const fs::path& target) {
  return target.parent_path() / ("." + working_name(target) + ".korvel.tmp-" +
                                 std::to_string(platform::process_id()));
}

fs::path replace_rollback_path(const fs::path& target) {
  return target.parent_path() / ("." + working_name(target) + ".korvel.rollback-" +
                                 std::to_string(platform::process_id()));
}

// Writes the full content beside the target, then renames it over the target, so a reader sees the
// old file or the new one and never half of either.
Status atomic_replace(const fs::path& requested, std::string_view content) {
  const fs::path target = resolve_write_target(requested);
  if (target.has_parent_path()) {
    if (auto made = create_dirs(target.parent_path()); !made) return made;
  }
  // Both names come from the resolved target, not the requested path, so the later renames stay in
  // the folder where the real file lies.
  const fs::path temp = replace_temp_path(target);
  const fs::path rollback = replace_rollback_path(target);

  struct stat old{};
  bool had_target = ::stat(target.c_str(), &old) == 0;
  if (had_target && S_ISDIR(old.st_mode)) return std::unexpected(os_error(EISDIR));
  // The new file gets the old one's permission bits; a new file holds a key, so 0600.
  if (auto written = write_new_file(temp, content, had_target ? (old.st_mode & 07777) : 0600);
      !written) {
    return written;
  }
  if (had_target) {
    (void)::chown(temp.c_str(), old.st_uid, old.st_gid);  // where allowed
    // The old file stays at its name until the rename replaces it in one step; the rollback
    // name holds a second link to it. Without hard links, it is moved aside instead.
    ::unlink(rollback.c_str());
    if (::link(target.c_str(), rollback.c_str()) != 0 &&
        ::rename(target.c_str(), rollback.c_str()) != 0) {
      return std::unexpected(os_error(errno));
    }
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    // Saved at once, because the cleanup calls below can overwrite errno.
    int err = errno;
    // The target is gone only when the old file was moved aside instead of linked, and then it is
    // moved back. With a hard link the target is still in place, so the extra name is simply
    // removed.
    if (path_exists(rollback) && !path_exists(target)) {
      (void)::rename(rollback.c_str(), target.c_str());
    } else {
      ::unlink(rollback.c_str());
    }
    ::unlink(temp.c_str());
    return std::unexpected(os_error(err));
  }
  sync_folder(target.parent_path());
  if (had_target) return remove_file(rollback);
  return {};
}

Result<fs::path> write_json_guarded(std::string_view tool, std::string_view label,
                                    const fs::path& file, const nlohmann::json& document) {
  if (auto kept = ensure_pristine(tool, label, file); !kept) return std::unexpected(kept.error());
  auto backup = take_backup(tool, label, file);
  if (!backup) return backup;
  if (auto replaced = atomic_replace(file, json_file_text(document)); !replaced) {
    return std::unexpected(replaced.error());
  }
  return backup;
}

// The marker is checked first: the file did not exist originally, so restoring means deleting it.
// The marker or pristine copy is left in place, so a restore can be repeated.
Result<std::optional<fs::path>> restore_file(std::string_view tool, std::string_view label,
                                             const fs::path& file) {
  fs::path marker = missing_marker_path(tool, label);
  if (path_exists(marker)) {
    if (entry_exists(file)) {
      if (auto removed = remove_file(file); !removed) return std::unexpected(removed.error());
    }
    return std::optional<fs::path>(marker);
  }
  fs::path pristine = pristine_path(tool, label);
  if (path_exists(pristine)) {
    auto text = read_text_file(pristine);
    if (!text) return std::unexpected(text.error());
    if (auto replaced = atomic_replace(file, *text); !replaced) {
      return std::unexpected(replaced.error());
    }
    return std::optional<fs::path>(pristine);
  }
  return std::optional<fs::path>();
}

}  // namespace korvel
