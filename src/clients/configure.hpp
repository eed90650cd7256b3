#pragma once
// The backend of connector_configure_tool: checks the key and the model, then hands them to
// the client's own configure (each client's file).
#include <string_view>

#include "base/error.hpp"
#include "clients/records.hpp"

namespace korvel {

// Checks the key, then the model, then looks the tool up.
[[nodiscard]] Result<ToolActionResult> configure_tool(std::string_view tool,
                                                      std::string_view api_key,
                                                      std::string_view model);

[[nodiscard]] bool is_valid_model_id(std::string_view model);

}  // namespace korvel
