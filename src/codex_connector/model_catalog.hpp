#pragma once
// The Korvel model catalog that config.toml names, and the patch of Codex's own model cache.
#include <filesystem>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/error.hpp"

namespace korvel {

nlohmann::json catalog_entry(std::string_view model, std::string_view display_name, int priority);
// The catalog text: indented, keys sorted, no final line break.
std::string codex_catalog_text(std::string_view chosen_model);
Status write_codex_catalog(std::string_view chosen_model);
// The cache's path when it was written; nullopt when there was nothing to do.
Result<std::optional<std::filesystem::path>> refresh_models_cache(std::string_view chosen_model);

std::filesystem::path models_cache_pristine_path();

}  // namespace korvel
