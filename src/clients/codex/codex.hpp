#pragma once
// The Codex command-line client's plans: what connect and disconnect write, and its status.
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "clients/records.hpp"
#include "store/change_plan.hpp"
#include "store/reversible.hpp"

namespace korvel {

inline constexpr std::string_view kCodexId = "codex";
inline constexpr std::string_view kLoopbackBaseUrl = "http://127.0.0.1:18441/v1";

struct CodexSettings {
  std::string base_url;
  std::string model;
  std::string api_key;
};

// The config's text, or "" when there is none. A file that exists but is not UTF-8 text is an
// error: its content could be kept nowhere, so it must not be replaced.
[[nodiscard]] Result<std::string> read_codex_config();
[[nodiscard]] Result<CodexSettings> validate_codex_settings(std::string_view base_url,
                                                            std::string_view model,
                                                            std::string_view api_key);
// What connect writes: config.toml and the model cache; the catalog, the key, last-model.txt
// and the flag are written before config.toml, outside the plan. `action` names it in the
// activity log ("codex_connect", or "watchdog_repair" for the watchdog's repairs).
[[nodiscard]] Result<Plan> plan_codex_connect(std::string_view base_url, std::string_view model,
                                              std::string_view api_key,
                                              std::string_view action = "codex_connect");
// Puts config.toml (and the model cache) back to their first state, or with `keep` takes back
// only what connect put there. The flag goes; the saved key stays.
[[nodiscard]] Result<Plan> plan_codex_disconnect(bool keep);
// A kept version of config.toml (and of the model cache) put back: Codex follows the restored
// config, connected with its model when it holds the block, disconnected otherwise; a cache the
// version has no copy of is patched for that model.
void follow_restored_codex_config(Plan& plan);
[[nodiscard]] CodexStatus codex_get_status();
[[nodiscard]] bool has_codex_pristine();

// config.toml under the Codex family's rules.
[[nodiscard]] ReversibleFile codex_config_file();
// First 4 and last 4 characters around an ellipsis; short keys are only "****".
[[nodiscard]] std::string mask_api_key(std::string_view key);

}  // namespace korvel
