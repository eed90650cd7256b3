#pragma once
// The subcommands that people type: status, connect, restore, history, diff, install, codex, key,
// watch; and how the program answers a usage error.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvel::cli {

// A command line the program cannot take: exit status 2.
struct UsageProblem {
  std::string message;
  std::string suggestion{};  // a name the person probably meant, or empty
};

// Prints the problem, the suggestion and where help is, on standard error; returns 2.
int usage_error(const UsageProblem& problem);

// The one name `typed` nearly is: a unique start of one, else the only one within two edits
// (one for words shorter than four letters). `names` pairs the form compared with the name
// offered. Empty when there is none, or more than one.
[[nodiscard]] std::string near_miss(std::string_view typed,
                                    const std::vector<std::pair<std::string, std::string>>& names);

// An argument as a message may quote it; nothing for text that may be a key or that a terminal
// would not show as typed.
[[nodiscard]] bool may_print_back(std::string_view argument);

// Exit status 0, 1 for a failed command (its text on standard error), 2 for a usage error.
int run_people_commands(int argc, char** argv);

}  // namespace korvel::cli
