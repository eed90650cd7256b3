#pragma once
// Every client of the registry and what the machine says about each: installed, configured, restorable.
#include <vector>

#include "clients/records.hpp"

namespace korvel {

// Never fails: every probe that fails answers its question with false.
[[nodiscard]] std::vector<ToolStatus> tool_statuses();

}  // namespace korvel
