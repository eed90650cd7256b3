#pragma once
// Where the Codex connector's files live.
#include <filesystem>

namespace korvel {

std::filesystem::path codex_config_path();        // ~/.codex/config.toml
std::filesystem::path codex_models_cache_path();  // ~/.codex/models_cache.json
std::filesystem::path codex_catalog_path();       // ~/.tolvarine/codex-models.json
std::filesystem::path codex_backup_dir();         // ~/.tolvarine/codex-backups
std::filesystem::path connected_flag_path();      // ~/.tolvarine/connected.flag

}  // namespace korvel
