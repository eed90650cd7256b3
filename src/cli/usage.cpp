/*
 * Turns a command line that cannot be taken into one UsageProblem and prints it. unknown_command
 * walks argv down the subcommand tree before CLI11 parses; parse_problem translates what CLI11
 * throws, handing leftover arguments to left_over. Both unknown_command and left_over ask
 * may_quote before a typed option goes into a message, and near_miss for the name to suggest.
 */
#include "cli/usage.hpp"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <vector>

#include "base/quoted_argument.hpp"
#include "base/text.hpp"
#include "clients/known_keys.hpp"

namespace korvel::cli {

namespace {

// Edits between two words, a swap of neighbours counting as one ("stauts").
std::size_t edit_distance(std::string_view a, std::string_view b) {
  // d[i][j] is the cost of turning the first i letters of a into the first j of b. Row and column
  // zero are plain insertions and deletions, which also covers an empty word.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // For "stauts" against "status", i = j = 5 sees "ut" against "tu" and takes d[3][3] + 1 = 1;
      // two replacements would cost 2. The i > 1 and j > 1 tests keep the indexes from going below
      // zero.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

std::vector<std::pair<std::string, std::string>> same_names(const std::vector<std::string>& names) {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const auto& name : names) pairs.emplace_back(name, name);
  return pairs;
}

std::vector<std::string> subcommand_names(CLI::App& app) {
  std::vector<std::string> names;
  // The filter makes CLI11 list every subcommand defined; without one it returns only those
  // already parsed.
  for (const CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) {
    names.push_back(sub->get_name());
  }
  return names;
}

// "codex connect" for the subcommands that the arguments choose.
std::string command_path(const CLI::App* app) {
  std::string path;
  // Climbs from the innermost command and stops at the app without a parent, so the program's own
  // name stays out and the root gives an empty path.
  for (; app && app->get_parent(); app = app->get_parent()) {
    path = path.empty() ? app->get_name() : app->get_name() + " " + path;
  }
  return path;
}

// The subcommands chosen, the program itself first.
std::vector<CLI::App*> chosen_commands(CLI::App& app) {
  std::vector<CLI::App*> chain{&app};
  for (auto subs = app.get_subcommands(); !subs.empty(); subs = chain.back()->get_subcommands()) {
    chain.push_back(subs.front());
  }
  return chain;
}

// Arguments left over: an unknown option is named, with the option meant when it is close; a
// word is never printed back, since people paste keys where they do not belong.
UsageProblem left_over(CLI::App& app) {
  for (CLI::App* command : chosen_commands(app)) {
    // False keeps CLI11 from adding the leftovers of nested subcommands, so the path in the
    // message is that of the command that received them.
    const std::vector<std::string> extras = command->remaining(false);
    if (extras.empty()) continue;
    const std::string path = command_path(command);
    const std::string where = path.empty() ? "" : " for " + path;
    for (const auto& extra : extras) {
      // Plain words and a lone "-" are passed over, so an unknown option after them can still be
      // named.
      if (!extra.starts_with('-') || extra == "-") continue;
      // Cut at "=", so a value attached to the option stays out of the message.
      const std::string option = extra.substr(0, extra.find('='));
      // Leaves the loop for the message below, which quotes nothing.
      if (!may_quote(option)) break;
      std::vector<std::pair<std::string, std::string>> names;
      for (const CLI::Option* known : command->get_options()) {
        // CLI11 keeps names without dashes, so the typed option is stripped too before comparing;
        // the dashes return only in the name offered.
        for (const auto& name : known->get_lnames()) names.emplace_back(name, "--" + name);
        for (const auto& name : known->get_snames()) names.emplace_back(name, "-" + name);
      }
      std::string bare = option;
      bare.erase(0, bare.find_first_not_of('-'));
      return UsageProblem{"unknown option '" + option + "'" + where, near_miss(bare, names)};
    }
    return UsageProblem{"unexpected argument" + (path.empty() ? std::string() : " to " + path) +
                        " " + std::string(kNotShown)};
  }
  return UsageProblem{"unexpected argument"};
}

}  // namespace


bool may_quote(std::string_view argument) { return shown_argument(argument) == argument; }

std::string near_miss(std::string_view typed,
                      const std::vector<std::pair<std::string, std::string>>& names) {
  // Every name starts with the empty string, so a list of one would otherwise be suggested for
  // nothing typed.
  if (typed.empty()) return {};
  // Several forms may offer the same name; that still counts as one answer, while two different
  // names give none.
  auto only = [](const std::vector<std::string>& offered) {
    return !offered.empty() && std::ranges::all_of(offered, [&](const std::string& name) {
      return name == offered.front();
    }) ? offered.front() : std::string();
  };
  std::vector<std::string> starts;
  for (const auto& [form, offered] : names) {
    if (form.starts_with(typed)) starts.push_back(offered);
  }
  // Starts settle the matter even when ambiguous: "co" with codex and connect on offer suggests
  // nothing, and distances are not tried.
  if (!starts.empty()) return only(starts);
  const std::size_t most = typed.size() < 4 ? 1 : 2;
  std::size_t best = most + 1;
  std::vector<std::string> nearest;
  for (const auto& [form, offered] : names) {
    const std::size_t distance = edit_distance(typed, form);
    if (distance < best) {
      best = distance;
      nearest.clear();
    }
    if (distance == best) nearest.push_back(offered);
  }
  // best begins one past the limit, so names at exactly that distance are collected as well; this
  // test drops them.
  return best <= most ? only(nearest) : std::string();
}

int usage_error(const UsageProblem& problem) {
  std::fprintf(stderr, "korvel-connector-cli: %s\n", problem.message.c_str());
  if (!problem.suggestion.empty()) {
    std::fprintf(stderr, "Did you mean '%s'?\n", problem.suggestion.c_str());
  }
  std::fprintf(stderr, "Run 'korvel-connector-cli --help' for more.\n");
  return 2;
}

// CLI11 takes an unknown word where a command belongs for a missing command; this names it.
std::optional<UsageProblem> unknown_command(CLI::App& app, int argc, char** argv) {
  // node is the command whose subcommands the next word has to name.
  CLI::App* node = &app;
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    std::vector<std::string> names = subcommand_names(*node);
    // A command without subcommands reads its own arguments, so the rest is left to CLI11.
    if (names.empty()) return std::nullopt;
    if (word.starts_with('-')) {
      // Before its command only --help is taken (and --version, which main reads).
      if (word == "--help" || word == "-h") return std::nullopt;
      const std::string option(word.substr(0, word.find('=')));
      const std::string path = command_path(node);
      const std::string where = path.empty() ? "" : " for " + path;
      if (!may_quote(option)) return UsageProblem{"unknown option" + where + " " + std::string(kNotShown)};
      std::vector<std::pair<std::string, std::string>> options{{"help", "--help"}};
      if (node == &app) options.emplace_back("version", "--version");
      std::string bare = option;
      // "--hlep" becomes "hlep", one swap from "help", and "--help" is offered. Dashes alone leave
      // it empty, and near_miss then offers nothing.
      bare.erase(0, bare.find_first_not_of('-'));
      return UsageProblem{"unknown option '" + option + "'" + where, near_miss(bare, options)};
    }
    if (std::ranges::find(names, word) != names.end()) {
      node = node->get_subcommand(std::string(word));
      continue;
    }
    // `invoke` is read before the commands for people, so it is not one of the app's.
    if (node == &app) names.emplace_back("invoke");
    const std::string path = command_path(node);
    const std::string what = path.empty() ? "unknown command" : "unknown " + path + " command";
    if (!may_quote(word)) return UsageProblem{what + " " + std::string(kNotShown)};
    // Quoted as typed but compared in lower case, so "CODEX" still finds codex.
    return UsageProblem{what + " '" + std::string(word) + "'",
                        near_miss(ascii_lower(word), same_names(names))};
  }
  const std::vector<std::string> names = subcommand_names(*node);
  // The words ran out. The bare program and a command without subcommands go on to CLI11; a
  // command that still needs one is reported here.
  if (node == &app || names.empty()) return std::nullopt;
  std::string list;
  for (std::size_t n = 0; n < names.size(); ++n) {
    // Three names read "a, b or c", two read "a or b". Testing n == 0 first keeps a single name
    // free of any separator.
    list += n == 0 ? "" : n + 1 == names.size() ? " or " : ", ";
    list += names[n];
  }
  return UsageProblem{command_path(node) + " needs a command: " + list};
}

// CLI11's own text, but for a value it would quote back: a flag given "=KEY" is one.
UsageProblem parse_problem(CLI::App& app, const CLI::ParseError& error) {
  if (dynamic_cast<const CLI::ExtrasError*>(&error)) return left_over(app);
  const std::string message = error.what();
  if (dynamic_cast<const CLI::ConversionError*>(&error)) {
    constexpr std::string_view kPrefix = "Could not convert: ";
    // Only the text between the prefix and the first " = " is kept, which is the option's name;
    // the value follows it. A conversion message of another form is replaced whole.
    const auto end = message.find(" = ");
    if (message.starts_with(kPrefix) && end != std::string::npos) {
      return UsageProblem{"invalid value for " + message.substr(kPrefix.size(), end - kPrefix.size())};
    }
    return UsageProblem{"invalid value"};
  }
  return UsageProblem{message};
}


}  // namespace korvel::cli
