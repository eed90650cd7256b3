#pragma once
// What a program probe's answer depends on, so that it can be kept while nothing of it changed:
// every candidate as the program search finds it, and for the one that runs, its file and what
// that file runs in turn (a script's interpreter, the files and node of a .cmd shim).
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "clients/run_command.hpp"
#include "platform/files.hpp"

namespace korvel {

struct ProgramKey {
  // One line per file that decides the answer; nullopt when the answer must never be kept: a
  // version manager's shim, a script whose interpreter cannot be followed, a .cmd naming nothing.
  std::optional<std::vector<std::string>> lines;
  // The file that runs, links followed; empty when none is found.
  std::filesystem::path runs;
};

// `names`: each program name of one probe with its candidates, in the order they are tried.
[[nodiscard]] ProgramKey program_key(const std::vector<std::vector<FoundCandidate>>& names);

// "<path> <size> <modified ns> <volume>:<file>", or "absent".
[[nodiscard]] std::string stamp_line(const std::optional<platform::FileStamp>& stamp);

}  // namespace korvel
