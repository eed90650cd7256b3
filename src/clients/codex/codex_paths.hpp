#pragma once
// Where Codex keeps the files the connector edits. The connector's own Codex files (catalog,
// backups, the connected flag) are named in store/data_files.hpp.
#include <filesystem>

namespace korvel {

[[nodiscard]] std::filesystem::path codex_config_path();        // ~/.codex/config.toml
[[nodiscard]] std::filesystem::path codex_models_cache_path();  // ~/.codex/models_cache.json

}  // namespace korvel
