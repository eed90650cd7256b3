#pragma once
// Points a client at the gateway: Claude Code, Kilo Code, Roo Code, and the manual clients.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/error.hpp"
#include "app/records.hpp"

namespace korvel {

inline constexpr std::string_view kAgentModes[] = {"ask", "code", "debug", "orchestrator", "plan"};

ToolActionResult tool_action_ok(std::string_view tool, std::string_view detail,
                                const std::filesystem::path& config_path,
                                const std::optional<std::filesystem::path>& backup_path);

// Checks the key, then the model, then dispatches on the tool id.
Result<ToolActionResult> configure_tool(std::string_view tool, std::string_view api_key,
                                        std::string_view model);

// Takes the key and model already trimmed and checked.
Result<ToolActionResult> configure_roo(const std::string& api_key, const std::string& model);

bool is_valid_model_id(std::string_view model);

}  // namespace korvel
