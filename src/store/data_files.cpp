/*
 * Builds the paths under the data folder and the policies that say how copies of each family of
 * managed files are named and written. Every path is derived from data_dir() at the time of the
 * call; no state is kept here and no folder is created, so calls may come in any order. The path
 * functions and the policies take first-state names from the same constants and helpers, so a path
 * looked up directly and a policy handed to ReversibleFile name the same file.
 */
#include "store/data_files.hpp"

#include <string>

#include "platform/environment.hpp"

namespace korvel {

fs::path data_dir() { return platform::home_dir() / ".tolvarine"; }

fs::path ui_language_path() { return data_dir() / "ui-language.txt"; }
fs::path last_model_path() { return data_dir() / "last-model.txt"; }
fs::path ui_model_path() { return data_dir() / "ui-model.txt"; }
fs::path legacy_api_key_path() { return data_dir() / "api-key.txt"; }
fs::path connected_flag_path() { return data_dir() / "connected.flag"; }
fs::path codex_catalog_path() { return data_dir() / "codex-models.json"; }
fs::path codex_backup_dir() { return data_dir() / "codex-backups"; }
fs::path write_lock_path() { return data_dir() / "connector.lock"; }
fs::path activity_log_path() { return data_dir() / "activity.jsonl"; }
fs::path probe_cache_path() { return data_dir() / "probe-cache.json"; }

namespace {

// Both Codex families share one folder, so each name starts with the full name of the file it
// copies, which keeps their copies apart. Names ending in "-" are prefixes, completed by a time
// and an extension.
constexpr std::string_view kCodexPristine = "config.toml.tolvarine-pristine.toml";
constexpr std::string_view kCodexPristineMarker = "config.toml.tolvarine-pristine.missing";
constexpr std::string_view kCodexBackupPrefix = "config.toml.tolvarine-backup-";
constexpr std::string_view kModelsCachePristine = "models_cache.json.tolvarine-pristine.json";
constexpr std::string_view kModelsCacheBackupPrefix = "models_cache.json.tolvarine-backup-";
constexpr std::string_view kCodexWrittenPrefix = "config.toml.tolvarine-written-";
constexpr std::string_view kModelsCacheWrittenPrefix = "models_cache.json.tolvarine-written-";

// The label is used as given and no extension is added: "settings" gives "settings.pristine".
std::string pristine_name(std::string_view label) { return std::string(label) + ".pristine"; }
std::string marker_name(std::string_view label) { return std::string(label) + ".pristine.missing"; }

}  // namespace

fs::path codex_pristine_path() { return codex_backup_dir() / kCodexPristine; }
fs::path codex_pristine_marker_path() { return codex_backup_dir() / kCodexPristineMarker; }
fs::path models_cache_pristine_path() { return codex_backup_dir() / kModelsCachePristine; }

// `tool` must be a relative name: joining an absolute path with / would discard the data folder.
fs::path tool_backup_dir(std::string_view tool) {
  return data_dir() / "tool-backups" / std::string(tool);
}

fs::path pristine_path(std::string_view tool, std::string_view label) {
  return tool_backup_dir(tool) / pristine_name(label);
}

fs::path missing_marker_path(std::string_view tool, std::string_view label) {
  return tool_backup_dir(tool) / marker_name(label);
}

// Two files of one tool need different labels, or they would share a first state and backups.
// `extension` reaches only backups and written copies.
FilePolicy tool_file_policy(std::string_view tool, std::string_view label,
                            std::string_view extension) {
  return {.folder = tool_backup_dir(tool),
          .pristine_name = pristine_name(label),
          .missing_marker_name = marker_name(label),
          .backups = BackupNames{.prefix = std::string(label) + ".backup-",
                                 .clock = BackupClock::Seconds,
                                 .extension = std::string(extension)},
          .written = BackupNames{.prefix = std::string(label) + ".written-",
                                 .clock = BackupClock::Seconds,
                                 .extension = std::string(extension)},
          .working = WorkingFiles::WithRollback};
}

// With NoRollback, commit_replacement renames the new file straight over the old one, with no
// second link to the old content meanwhile.
FilePolicy codex_config_policy() {
  return {.folder = codex_backup_dir(),
          .pristine_name = std::string(kCodexPristine),
          .missing_marker_name = std::string(kCodexPristineMarker),
          .backups = BackupNames{.prefix = std::string(kCodexBackupPrefix),
                                 .clock = BackupClock::Milliseconds,
                                 .extension = "toml"},
          .written = BackupNames{.prefix = std::string(kCodexWrittenPrefix),
                                 .clock = BackupClock::Milliseconds,
                                 .extension = "toml"},
          .working = WorkingFiles::NoRollback};
}

// Turning off backup_before_write stops only the backup keep_copies takes in Write mode. A PutBack
// checks `backups` alone, so that field must stay set for a restore to keep the file it replaces.
FilePolicy models_cache_policy() {
  return {.folder = codex_backup_dir(),
          .pristine_name = std::string(kModelsCachePristine),
          .missing_marker_name = std::nullopt,
          .backups = BackupNames{.prefix = std::string(kModelsCacheBackupPrefix),
                                 .clock = BackupClock::Milliseconds,
                                 .extension = "json"},
          .written = BackupNames{.prefix = std::string(kModelsCacheWrittenPrefix),
                                 .clock = BackupClock::Milliseconds,
                                 .extension = "json"},
          .backup_before_write = false,
          .working = WorkingFiles::NoRollback};
}

}  // namespace korvel
