#pragma once
// Every client of the registry and what the machine says about each: installed, configured, restorable.
#include <vector>

#include "clients/records.hpp"

namespace korvel {

// Never fails: every probe that fails answers its question with false. A probe whose program
// files are unchanged since its answer was kept starts nothing, unless `fresh` asks for new runs.
[[nodiscard]] std::vector<ToolStatus> tool_statuses(bool fresh = false);

}  // namespace korvel
