#pragma once
// The subcommands that people type: status, connect, restore, history, diff, install, codex, key,
// watch.
#include <functional>
#include <string>

namespace korvel::cli {

// Exit status 0, 1 for a failed command (its text on standard error), or what `usage` returns.
int run_people_commands(int argc, char** argv, const std::function<int(const std::string&)>& usage);

}  // namespace korvel::cli
