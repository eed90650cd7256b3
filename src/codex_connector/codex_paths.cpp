/*
 * Builds the connector's paths afresh on each call: Codex's own files under the home folder, the
 * connector's under data_dir().
 */
#include "codex_connector/codex_paths.hpp"

#include "app/preferences.hpp"
#include "platform/environment.hpp"

namespace korvel {

namespace fs = std::filesystem;

fs::path codex_config_path() { return platform::home_dir() / ".codex" / "config.toml"; }
fs::path codex_models_cache_path() { return platform::home_dir() / ".codex" / "models_cache.json"; }
fs::path codex_catalog_path() { return data_dir() / "codex-models.json"; }
// Only names the folder; codex_connect creates it before writing.
fs::path codex_backup_dir() { return data_dir() / "codex-backups"; }
fs::path connected_flag_path() { return data_dir() / "connected.flag"; }

}  // namespace korvel
