#pragma once
// The Korvel model catalog that config.toml names, and the patch of Codex's own model cache.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.hpp"

namespace korvel {

[[nodiscard]] nlohmann::json catalog_entry(std::string_view model, std::string_view display_name,
                                           int priority);
// The catalog text: indented, keys sorted, no final line break.
[[nodiscard]] std::string codex_catalog_text(std::string_view chosen_model);
[[nodiscard]] Status write_codex_catalog(std::string_view chosen_model);

// The cache with every Korvel model entered (and the chosen one first by priority), built from
// one of Codex's own entries; nullopt when the document offers nothing to build from.
[[nodiscard]] std::optional<nlohmann::json> patch_models_cache(nlohmann::json document,
                                                               std::string_view chosen_model);
// Keeps the cache's first state, then writes the patch. The cache's path when it was written;
// nullopt when there was nothing to do.
[[nodiscard]] Result<std::optional<std::filesystem::path>> refresh_models_cache(
    std::string_view chosen_model);

}  // namespace korvel
