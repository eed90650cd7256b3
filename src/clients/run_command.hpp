#pragma once
// The one way the connector starts outside programs: npm, the VS Code launcher, client probes.
#include <array>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "platform/process.hpp"

namespace korvel {

using CommandResult = platform::ChildResult;

// A folder where a fresh installation puts a program's launcher before PATH knows it: under
// the value of `variable` (left out while it is unset), or under the home folder without one.
// The launcher is the program's name without ".exe" and ".cmd", then `suffix`.
struct ProgramFolder {
  const char* variable = nullptr;
  std::string_view folder{};  // '/' between its parts
  std::string_view suffix{};
};

// The folders of npm's global launchers: %APPDATA%\npm on Windows, then the per-user prefixes
// of other systems.
inline constexpr ProgramFolder kNpmAppDataFolder{"APPDATA", "npm", ".cmd"};
inline constexpr ProgramFolder kUserBinFolder{nullptr, ".local/bin"};
inline constexpr ProgramFolder kNpmGlobalFolder{nullptr, ".npm-global/bin"};
inline constexpr ProgramFolder kVoltaFolder{nullptr, ".volta/bin"};
// npm itself: the Windows folders first, then Volta's and npm's per-user ones.
inline constexpr std::array<ProgramFolder, 4> kNpmFolders{
    kNpmAppDataFolder, ProgramFolder{"ProgramFiles", "nodejs", ".cmd"}, kVoltaFolder,
    kNpmGlobalFolder};

// The program as given, then its launcher in each of `folders` whose variable is set.
[[nodiscard]] std::vector<std::filesystem::path> command_candidates(
    std::string_view program, std::span<const ProgramFolder> folders);

// One candidate as the platform's program search finds it: what run_child would start, or why
// nothing is there (a path that does not exist has no error: it is passed over).
struct FoundCandidate {
  std::filesystem::path given;
  std::optional<std::filesystem::path> found;
  std::optional<Error> error;
};
[[nodiscard]] std::vector<FoundCandidate> find_candidates(std::string_view program,
                                                          std::span<const ProgramFolder> folders);

// Runs the first candidate that starts, set up as `setting` says; a time-out is an outcome, with
// what the child wrote until then. Errors: the last start error, or "Could not find <program>".
[[nodiscard]] Result<std::pair<platform::WaitOutcome, CommandResult>> run_found_as(
    std::string_view program, const std::vector<FoundCandidate>& candidates, const std::vector<std::string>& args,
    int timeout_seconds, const platform::ChildSetting& setting);

// Runs the first candidate that starts. Errors as run_command's.
[[nodiscard]] Result<CommandResult> run_found(std::string_view program, const std::vector<FoundCandidate>& candidates,
                                              const std::vector<std::string>& args, int timeout_seconds);

// Finds and runs the program, trying `folders` when the name alone does not start; a non-zero
// exit is not an error. Errors: the last start error, "Could not find <program>", or
// "<program> did not finish within <seconds> seconds".
[[nodiscard]] Result<CommandResult> run_command(std::string_view program,
                                                const std::vector<std::string>& args,
                                                int timeout_seconds,
                                                std::span<const ProgramFolder> folders = {});

}  // namespace korvel
