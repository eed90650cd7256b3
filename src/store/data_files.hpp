#pragma once
// Every name under the connector's data folder, ".tolvarine" in the home folder, in one place:
// its own files, the Codex backups and the per-client tool backups, with the policy of each
// family of managed files.
#include <filesystem>
#include <string_view>

#include "store/reversible.hpp"

namespace korvel {

namespace fs = std::filesystem;

// ".tolvarine" in the home folder. Never created on its own.
[[nodiscard]] fs::path data_dir();

[[nodiscard]] fs::path ui_language_path();     // ui-language.txt
[[nodiscard]] fs::path last_model_path();      // last-model.txt, Codex's model (the watchdog's)
[[nodiscard]] fs::path ui_model_path();        // ui-model.txt, the window's model
[[nodiscard]] fs::path legacy_api_key_path();  // api-key.txt, only ever read and removed
[[nodiscard]] fs::path connected_flag_path();  // connected.flag
[[nodiscard]] fs::path codex_catalog_path();   // codex-models.json
[[nodiscard]] fs::path codex_backup_dir();     // codex-backups/
[[nodiscard]] fs::path write_lock_path();      // connector.lock
[[nodiscard]] fs::path activity_log_path();    // activity.jsonl
[[nodiscard]] fs::path probe_cache_path();     // probe-cache.json

// codex-backups/config.toml.tolvarine-pristine.toml and its ".missing" marker.
[[nodiscard]] fs::path codex_pristine_path();
[[nodiscard]] fs::path codex_pristine_marker_path();
// codex-backups/models_cache.json.tolvarine-pristine.json
[[nodiscard]] fs::path models_cache_pristine_path();

// tool-backups/<tool>/ and, for file label L, "L.pristine" and "L.pristine.missing".
[[nodiscard]] fs::path tool_backup_dir(std::string_view tool);
[[nodiscard]] fs::path pristine_path(std::string_view tool, std::string_view label);
[[nodiscard]] fs::path missing_marker_path(std::string_view tool, std::string_view label);

// A client's file: first state as above, backups "L.backup-<seconds>.<ext>|.missing", what the
// connector wrote "L.written-<seconds>.<ext>", working files ".<name>.korvel.tmp-<pid>" and
// ".<name>.korvel.rollback-<pid>". <ext> is "json" but for a .env file ("env").
[[nodiscard]] FilePolicy tool_file_policy(std::string_view tool, std::string_view label,
                                          std::string_view extension = "json");
// Codex's config.toml: backups "config.toml.tolvarine-backup-<YYYYMMDD-HHMMSS-mmm>.toml|.missing",
// written through ".config.toml.korvel.tmp-<pid>" with no rollback file.
[[nodiscard]] FilePolicy codex_config_policy();
// Codex's model cache: a pristine copy only, no marker, no backup per write; a restore keeps the
// file it replaces as "models_cache.json.tolvarine-backup-<YYYYMMDD-HHMMSS-mmm>.json".
[[nodiscard]] FilePolicy models_cache_policy();

}  // namespace korvel
