#pragma once
// The six clients and what the machine says about each: installed, configured, restorable.
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/records.hpp"

namespace korvel {

// Never fails: every probe that fails answers its question with false.
std::vector<ToolStatus> tool_statuses();

bool non_blank_string(const nlohmann::json* value);
// Paths compared component by component; either slash separates, letter case counts.
bool same_path_text(std::string_view a, std::string_view b);

bool claude_configured();
bool kilo_configured();
bool roo_configured();

}  // namespace korvel
