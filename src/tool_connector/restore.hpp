#pragma once
// Puts every file the connector manages for one client back into its first state.
#include <string_view>

#include "app/error.hpp"
#include "app/records.hpp"

namespace korvel {

Result<ToolActionResult> restore_tool(std::string_view tool);

}  // namespace korvel
