#pragma once
// The backend of connector_restore_tool: puts the files the connector manages for a client
// back into the state in which it first found it, or takes back only the connector's own
// settings and keeps what changed since.
#include <optional>
#include <string_view>

#include "base/error.hpp"
#include "clients/records.hpp"
#include "store/change_plan.hpp"

namespace korvel {

// `keep`: absent takes each file's own default (keep later changes only in files that other
// programs share).
[[nodiscard]] Result<Plan> plan_restore(std::string_view tool, std::optional<bool> keep);
[[nodiscard]] Result<ToolActionResult> restore_tool(
    std::string_view tool, std::optional<bool> keep = std::nullopt,
    const std::optional<ExpectedFiles>& expect = std::nullopt);

}  // namespace korvel
