// korvel-connector-cli: runs the window's commands from scripts and headless machines.
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include "commands/commands.hpp"
#include "base/constants.hpp"

namespace {

constexpr int kUsageError = 2;

void print_usage(std::FILE* out) {
  std::fprintf(out,
               "Usage: korvel-connector-cli invoke NAME [ARGS]\n"
               "       korvel-connector-cli --help | --version\n"
               "\n"
               "Runs command NAME exactly as the Korvel Connector window would.\n"
               "ARGS is a JSON object (default {}); '-' reads it from standard input.\n"
               "The result is printed as one line of JSON; a failing command prints its\n"
               "error text to standard error and exits 1.\n"
               "\n"
               "Commands:\n");
  for (const auto& name : korvel::command_names()) std::fprintf(out, "  %s\n", name.c_str());
}

int usage_error(const std::string& message) {
  std::fprintf(stderr, "korvel-connector-cli: %s\n\n", message.c_str());
  print_usage(stderr);
  return kUsageError;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    print_usage(stdout);
    return 0;
  }
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::printf("%s %s\n", korvel::kPackageName.data(), korvel::kVersion.data());
    return 0;
  }
  if (argc < 3 || argc > 4 || std::string_view(argv[1]) != "invoke") {
    return usage_error("expected: invoke NAME [ARGS]");
  }
  std::string name = argv[2];
  std::string args = argc == 4 ? argv[3] : "{}";
  if (args == "-") {
    args.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  }

  auto prepared = korvel::prepare_command(name, args);
  if (!prepared) {
    if (prepared.error().kind != korvel::PrepareError::BadArgument) {
      return usage_error(prepared.error().message);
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
