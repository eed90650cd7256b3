// korvel-connector-cli: the window's commands for scripts (`invoke`) and for people.
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/constants.hpp"
#include "base/quoted_argument.hpp"
#include "base/text.hpp"
#include "cli/people.hpp"
#include "commands/commands.hpp"
#include "platform/console.hpp"

namespace {

using korvel::cli::UsageProblem;
using korvel::cli::usage_error;

// Only --version prints this constant; the usage texts spell the program name out, so a new name
// has to be changed in both places.
constexpr const char* kProgram = "korvel-connector-cli";

// The names come from korvel::command_names() at run time, so the list follows the commands that
// exist and only the text above it is kept by hand.
void print_invoke_help(std::FILE* out) {
  std::fprintf(out,
               "Usage: korvel-connector-cli invoke NAME [ARGS]\n"
               "\n"
               "invoke runs command NAME exactly as the Korvel Connector window would.\n"
               "ARGS is a JSON object (default {}); '-' reads it from standard input, which\n"
               "keeps an API key out of the arguments that other users can read.\n"
               "The result is printed as one line of JSON; a failing command prints its\n"
               "error text to standard error and exits 1.\n"
               "\n"
               "Commands of invoke:\n");
  for (const auto& name : korvel::command_names()) std::fprintf(out, "  %s\n", name.c_str());
}

// The whole text is the fprintf format, so a percent sign added to it has to be doubled.
void print_usage(std::FILE* out) {
  std::fprintf(out,
               "Usage: korvel-connector-cli COMMAND [OPTIONS]  (COMMAND --help for more)\n"
               "       korvel-connector-cli invoke NAME [ARGS]\n"
               "       korvel-connector-cli --help | --version\n"
               "\n"
               "Commands for people:\n"
               "  status [--json]                     the clients: installed, connected, file\n"
               "  connect CLIENT [--model M] [--key-stdin] [--install] [--dry-run]\n"
               "                                      --install installs the client first\n"
               "  restore CLIENT [--keep-changes | --discard-changes] [--dry-run]\n"
               "                                      puts the client's files back; asks\n"
               "                                      before it drops your later changes\n"
               "  restore --all [--keep-changes | --discard-changes] [--dry-run] [--json]\n"
               "                                      every client the connector wrote\n"
               "  restore CLIENT --to VERSION [--dry-run]\n"
               "                                      puts back a version that history lists\n"
               "  history CLIENT                      the versions kept of the client's files\n"
               "  diff CLIENT [VERSION]               from VERSION (first) to the files now\n"
               "  install CLIENT                      installs the client with its installer\n"
               "  codex connect|disconnect|status|preview [--model M] [--base-url URL]\n"
               "                                      connect and disconnect take --dry-run,\n"
               "                                      connect takes --install\n"
               "  key set|forget|show                 set reads the key from standard input\n"
               "  key check [--key-stdin] [--json]    asks Korvel whether it takes the key\n"
               "  watch [--interval SECONDS]          keeps Codex connected (until SIGTERM)\n"
               "\n"
               "CLIENT is an id or the window's label: codex, claude, kilo, roo, cline, openai,\n"
               "opencode, qwen, pi, copilot, \"Claude Code\", \"Qwen Code\", claude_code, ...\n"
               "M is a model id or its name (connect --help lists them). The key comes from\n"
               "--key-stdin, else KORVEL_API_KEY, else the saved key; never from an argument.\n"
               "restore keeps later changes in VS Code's settings.json and the files of\n"
               "OpenCode, Qwen Code and pi (only Korvel's settings leave them); --to first\n"
               "puts back the first state byte for byte. --dry-run shows what would change\n"
               "and writes nothing; --json prints the raw result.\n"
               "\n"
               "invoke NAME [ARGS] runs a command of the window for scripts; 'invoke --help'\n"
               "lists them.\n");
}

// What a bare `korvel-connector-cli` says: how to start, and where the rest is.
void print_short_help(std::FILE* out) {
  std::fprintf(out,
               "Usage: korvel-connector-cli COMMAND [OPTIONS]\n"
               "Commands: status, connect, restore, history, diff, install, codex, key, watch,\n"
               "invoke. For example: korvel-connector-cli connect claude\n"
               "Run 'korvel-connector-cli --help' for more.\n");
}

// Each name is paired with itself to give near_miss the list of pairs it takes. The function
// shares its name with korvel::command_names(), so the calls to that one need their qualifier:
// without it the loop below would call this function again.
std::vector<std::pair<std::string, std::string>> command_names() {
  std::vector<std::pair<std::string, std::string>> names;
  for (const auto& name : korvel::command_names()) names.emplace_back(name, name);
  return names;
}

// The count includes the program and the word invoke, so argc is 3 for a name alone and 4 with
// ARGS. Usage errors go through usage_error; a refused argument or a failing command gives 1, and
// only success prints to standard output.
int run_invoke(int argc, char** argv) {
  // Help is recognised only as the sole word after invoke. With a further argument, --help is
  // taken as a command name and looked up like any other.
  if (argc == 3 && (std::string_view(argv[2]) == "--help" || std::string_view(argv[2]) == "-h")) {
    print_invoke_help(stdout);
    return 0;
  }
  if (argc < 3 || argc > 4) return usage_error({"expected: invoke NAME [ARGS]"});
  std::string name = argv[2];
  std::string args = argc == 4 ? argv[3] : "{}";
  // Only a lone dash reads standard input, up to its end. Empty input leaves args empty: the {}
  // default stands for a missing argument, not for an empty one.
  if (args == "-") {
    args.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    // Said plainly, rather than as the JSON reader's "not an object".
    if (!korvel::is_valid_utf8(args)) return usage_error({"standard input is not valid UTF-8"});
    // NUL is valid UTF-8, so it needs a test of its own. The string was filled by length, so a NUL
    // in the middle is still there to be found.
    if (args.find('\0') != std::string::npos) {
      return usage_error({"standard input holds a NUL character"});
    }
  }

  // Preparing checks the name and the arguments without running the command, which lets a mistake
  // in the call be told apart from a command that ran and failed.
  auto prepared = korvel::prepare_command(name, args);
  if (!prepared) {
    switch (prepared.error().kind) {
      case korvel::PrepareError::UnknownCommand:
        // The prepared message and the near-miss hint are used only when may_quote accepts the
        // name; otherwise kNotShown stands in its place.
        if (!korvel::cli::may_quote(name)) {
          return usage_error({"unknown command of invoke " + std::string(korvel::kNotShown)});
        }
        return usage_error({prepared.error().message, korvel::cli::near_miss(name, command_names())});
      case korvel::PrepareError::NotAnObject:
        return usage_error({prepared.error().message});
      // Leaves the switch for the print below, so a bad argument ends with status 1 and not as a
      // usage error.
      case korvel::PrepareError::BadArgument:
        break;
    }
    // An argument that breaks the command's own rules fails like the page's call would.
    std::fprintf(stderr, "%s\n", prepared.error().message.c_str());
    return 1;
  }
  auto outcome = prepared->run();
  if (!outcome) {
    std::fprintf(stderr, "%s\n", outcome.error().c_str());
    return 1;
  }
  std::printf("%s\n", outcome->c_str());
  return 0;
}

}  // namespace

int main(int argc, char** raw_argv) {
  // Comes before the first read or write, so that help, errors and results all pass through
  // streams already set up.
  korvel::platform::use_exact_streams();
  std::vector<std::string> arguments = korvel::platform::utf8_arguments(argc, raw_argv);
  // The pointers lead into the strings of arguments, which must stay alive and unchanged while
  // argv is in use. The closing null keeps the argv[argc] convention. Since argc is still the
  // original count, utf8_arguments has to give one string per argument.
  std::vector<char*> pointers;
  for (auto& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  char** argv = pointers.data();
  if (argc == 1) {
    // Standard error and status 2, as for any other command line that does nothing.
    print_short_help(stderr);
    return 2;
  }
  const std::string_view first = argv[1];
  // These options count only in first place and alone. In "connect --help" the first word is
  // connect, so the subcommand parser answers it.
  if (first == "--help" || first == "-h" || first == "--version") {
    if (argc > 2) return usage_error({std::string(first) + " takes nothing after it"});
    if (first == "--version") {
      // Printed with %s, so the data of kVersion must end in a NUL.
      std::printf("%s %s\n", kProgram, korvel::kVersion.data());
    } else {
      print_usage(stdout);
    }
    return 0;
  }
  // Taken out before the subcommand parser is built, so a JSON argument or a lone dash is never
  // read as one of its options.
  if (first == "invoke") return run_invoke(argc, argv);
  return korvel::cli::run_people_commands(argc, argv);
}
