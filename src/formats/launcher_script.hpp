#pragma once
// What a launcher script runs, read from its text: the "#!" line of a POSIX script, and the
// files a Windows .cmd shim (npm's, VS Code's) names beside itself.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

struct Shebang {
  std::string interpreter;  // as written; only an absolute path can be followed
  // For "env NAME": the program env looks up in PATH ("" when the line names none).
  std::optional<std::string> env_program;
};

// Nullopt when the text does not start with "#!".
[[nodiscard]] std::optional<Shebang> parse_shebang(std::string_view head);

struct CmdShim {
  // Paths after %dp0% or %~dp0, relative to the script's folder, in the order they first appear.
  std::vector<std::string> files;
  // The script falls back to "node" from PATH (npm's shims do when no node.exe sits beside them).
  bool runs_node_from_path = false;
};

[[nodiscard]] CmdShim parse_cmd_shim(std::string_view text);

}  // namespace korvel
