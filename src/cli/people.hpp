#pragma once
// The subcommands that people type: status, connect, restore, history, diff, install, codex, key,
// watch.
#include "cli/usage.hpp"

namespace korvel::cli {

// Exit status 0, 1 for a failed command (its text on standard error), 2 for a usage error.
int run_people_commands(int argc, char** argv);

}  // namespace korvel::cli
