/*
 * Both paths are built from the home directory at each call, without checking that the files
 * exist.
 */
#include "clients/codex/codex_paths.hpp"

#include "platform/environment.hpp"

namespace korvel {

namespace fs = std::filesystem;

fs::path codex_config_path() { return platform::home_dir() / ".codex" / "config.toml"; }
fs::path codex_models_cache_path() { return platform::home_dir() / ".codex" / "models_cache.json"; }

}  // namespace korvel
