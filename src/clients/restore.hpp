#pragma once
// The backend of connector_restore_tool: puts every file the connector manages for a client
// back into the state in which it first found it.
#include <string_view>

#include "base/error.hpp"
#include "clients/records.hpp"

namespace korvel {

[[nodiscard]] Result<ToolActionResult> restore_tool(std::string_view tool);

}  // namespace korvel
