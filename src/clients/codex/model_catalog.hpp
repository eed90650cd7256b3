#pragma once
// The Korvel model catalog that config.toml names, and the patch of Codex's own model cache.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "store/change_plan.hpp"

namespace korvel {

// "Korvel route through <host>.": the description of every Korvel entry.
[[nodiscard]] std::string korvel_model_description();
[[nodiscard]] nlohmann::json catalog_entry(std::string_view model, std::string_view display_name,
                                           int priority);
// The catalog text: indented, keys sorted, no final line break.
[[nodiscard]] std::string codex_catalog_text(std::string_view chosen_model);
[[nodiscard]] Status write_codex_catalog(std::string_view chosen_model);

// The cache with every Korvel model entered (and the chosen one first by priority), built from
// one of Codex's own entries; nullopt when the document offers nothing to build from.
[[nodiscard]] std::optional<nlohmann::json> patch_models_cache(nlohmann::json document,
                                                               std::string_view chosen_model);
// The cache's patch as a plan entry (best effort: a failure is not connect's); nullopt when there
// is no cache, it does not read, or it offers nothing to build from.
[[nodiscard]] std::optional<PlannedFile> plan_models_cache(std::string_view chosen_model);
// The cache with only what the patches entered taken back: entries they added go, those they
// replaced get their first entries back, each only while it holds what was written (`written`,
// the newest written copy, when there is one). `first` itself when nothing else changed.
[[nodiscard]] std::optional<std::string> keep_later_cache_changes(
    const std::optional<std::string>& first, const std::optional<std::string>& written,
    const std::string& current);
// Keeps the cache's first state, then writes the patch (when it changes anything). The cache's path when it was written;
// nullopt when there was nothing to do.
[[nodiscard]] Result<std::optional<std::filesystem::path>> refresh_models_cache(
    std::string_view chosen_model);

}  // namespace korvel
