#pragma once
// Connect, disconnect, status and preview of the Codex command-line client.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/error.hpp"
#include "app/records.hpp"

namespace korvel {

inline constexpr std::string_view kLoopbackBaseUrl = "http://127.0.0.1:18441/v1";

struct CodexSettings {
  std::string base_url;
  std::string model;
  std::string api_key;
};

Result<CodexSettings> validate_codex_settings(std::string_view base_url, std::string_view model,
                                              std::string_view api_key);
Result<CodexConnectResult> codex_connect(std::string_view base_url, std::string_view model,
                                         std::string_view api_key);
Result<std::string> codex_preview(std::string_view base_url, std::string_view model,
                                  std::string_view api_key);
// The path restored from, or nullopt when there was nothing to restore.
Result<std::optional<std::string>> codex_disconnect();
CodexStatus codex_get_status();
bool has_codex_pristine();

std::filesystem::path codex_pristine_path();
std::filesystem::path codex_pristine_marker_path();
// "YYYYMMDD-HHMMSS-mmm" in UTC; a clock before 1970 reads as 1970.
std::string codex_timestamp();
// First 4 and last 4 characters around an ellipsis; short keys are only "****".
std::string mask_api_key(std::string_view key);

}  // namespace korvel
