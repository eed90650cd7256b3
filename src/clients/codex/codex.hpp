#pragma once
// Connect, disconnect, status and preview of the Codex command-line client.
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "clients/records.hpp"
#include "store/reversible.hpp"

namespace korvel {

inline constexpr std::string_view kLoopbackBaseUrl = "http://127.0.0.1:18441/v1";

struct CodexSettings {
  std::string base_url;
  std::string model;
  std::string api_key;
};

[[nodiscard]] Result<CodexSettings> validate_codex_settings(std::string_view base_url,
                                                            std::string_view model,
                                                            std::string_view api_key);
[[nodiscard]] Result<CodexConnectResult> codex_connect(std::string_view base_url,
                                                       std::string_view model,
                                                       std::string_view api_key);
[[nodiscard]] Result<std::string> codex_preview(std::string_view base_url, std::string_view model,
                                                std::string_view api_key);
// The path restored from, or nullopt when there was nothing to restore.
[[nodiscard]] Result<std::optional<std::string>> codex_disconnect();
[[nodiscard]] CodexStatus codex_get_status();
[[nodiscard]] bool has_codex_pristine();

// config.toml under the Codex family's rules.
[[nodiscard]] ReversibleFile codex_config_file();
// First 4 and last 4 characters around an ellipsis; short keys are only "****".
[[nodiscard]] std::string mask_api_key(std::string_view key);

}  // namespace korvel
