#pragma once
// Connect, disconnect and preview of the Codex command-line client.
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "clients/codex/codex.hpp"
#include "clients/records.hpp"
#include "store/change_plan.hpp"

namespace korvel {

[[nodiscard]] Result<CodexConnectResult> codex_connect(
    std::string_view base_url, std::string_view model, std::string_view api_key,
    const std::optional<ExpectedFiles>& expect = std::nullopt,
    std::string_view action = "codex_connect");
[[nodiscard]] Result<std::string> codex_preview(std::string_view base_url, std::string_view model,
                                                std::string_view api_key);
// Puts config.toml (and the model cache) back to their first state, or with `keep` takes back
// only what connect put there. The flag goes; the saved key stays.
// The path of the first state (the path restored from), or nullopt when none was kept. With
// `keep`: nullopt when nothing of Korvel's was left to remove, "" when the blocks went from a
// file with no first state.
[[nodiscard]] Result<std::optional<std::string>> codex_disconnect(
    bool keep = false, const std::optional<ExpectedFiles>& expect = std::nullopt);

}  // namespace korvel
