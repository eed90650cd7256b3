#pragma once
// Starting a child program with captured output, waiting with a time-out, ending its tree.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"

namespace korvel::platform {

struct ChildResult {
  int exit_code = 0;               // meaningful when signal is empty
  std::optional<int> signal;       // the signal that ended the child
  std::string out;
  std::string err;
};

enum class WaitOutcome { Exited, TimedOut };

// How a child starts, when not as this process would start it.
struct ChildSetting {
  // Set for this child only, over this process's environment.
  std::vector<std::pair<std::string, std::string>> environment{};
  // Its working folder; this process's own when empty.
  std::filesystem::path folder{};
  // Standard input from the null device instead of this process's.
  bool no_input = false;
};

// Where run_child finds `program`: a name with a folder in it stands as it is, a bare name goes
// through the system's program search (PATH; on Windows the program's and the system's folders
// too, with ".exe" added). run_child starts what this names, so a probe can key on that file.
[[nodiscard]] Result<std::filesystem::path> find_program(const std::string& program);

// Runs `program` (found by find_program) with `args`, in a process group of its own,
// draining both pipes while it runs. Past `timeout_seconds` whole seconds the whole group is
// killed and TimedOut is returned. A start failure is returned as the OS error.
[[nodiscard]] Result<std::pair<WaitOutcome, ChildResult>> run_child(const std::string& program,
                                                      const std::vector<std::string>& args,
                                                      int timeout_seconds,
                                                      const ChildSetting& setting = {});

// The names under which a client's program is probed, in order: "codex.exe" then "codex" on
// Windows, the bare name elsewhere.
[[nodiscard]] std::vector<std::string> program_names(std::string_view stem);

// True when `dir` is one of the entries of PATH, as the OS separates them.
[[nodiscard]] bool on_program_path(const std::string& dir);

// The Node.js package manager as it is started: "npm.cmd" on Windows, "npm" elsewhere.
[[nodiscard]] std::string_view npm_program();
// Where npm puts the launchers of global packages under a prefix: the prefix itself on
// Windows, its bin folder elsewhere.
[[nodiscard]] std::filesystem::path npm_bin_dir(const std::filesystem::path& prefix);

}  // namespace korvel::platform
