#pragma once
// The backend of connector_configure_tool: checks the key and the model, then plans the
// client's files (each client's own file) and writes the plan.
#include <optional>
#include <string_view>

#include "base/error.hpp"
#include "clients/client.hpp"
#include "clients/records.hpp"

namespace korvel {

// Checks the key, then the model, then looks the tool up; plans without writing anything.
[[nodiscard]] Result<ConfigurePlan> plan_configure_tool(std::string_view tool,
                                                        std::string_view api_key,
                                                        std::string_view model);
// `expect`, when given, is what a preview saw: the files must still be so.
[[nodiscard]] Result<ToolActionResult> configure_tool(
    std::string_view tool, std::string_view api_key, std::string_view model,
    const std::optional<ExpectedFiles>& expect = std::nullopt);

}  // namespace korvel
