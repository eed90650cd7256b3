#pragma once
// How the program answers a command line it cannot take: the problem in one line, the name
// probably meant, where help is; exit status 2. Nothing that may be a key is quoted back.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace CLI {
class App;
class ParseError;
}  // namespace CLI

namespace korvel::cli {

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

// An argument as a message may quote it: nothing that may be a key by its look
// (base/quoted_argument.hpp), and none of the keys the connector knows.
[[nodiscard]] bool may_quote(std::string_view argument);

// CLI11 reads an unknown word where a command belongs as a missing command: this names the word
// (or the missing command) before CLI11 parses.
[[nodiscard]] std::optional<UsageProblem> unknown_command(CLI::App& app, int argc, char** argv);
// What CLI11 could not take, said without quoting a value back.
[[nodiscard]] UsageProblem parse_problem(CLI::App& app, const CLI::ParseError& error);

}  // namespace korvel::cli
