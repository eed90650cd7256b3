#pragma once
// The one way the connector starts outside programs: npm, the VS Code launcher, client probes.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "platform/process.hpp"

namespace korvel {

using CommandResult = platform::ChildResult;

// The program as given, then the fallbacks of its stem where their variables are set.
[[nodiscard]] std::vector<std::filesystem::path> command_candidates(std::string_view program);

// Finds and runs the program; a non-zero exit is not an error. Errors: the last start error,
// "Could not find <program>", or "<program> did not finish within <seconds> seconds".
[[nodiscard]] Result<CommandResult> run_command(std::string_view program, const std::vector<std::string>& args,
                                  int timeout_seconds);

}  // namespace korvel
