/*
 * Installs a client by running one fixed command from a table, either npm for command-line tools
 * or VS Code's "code" program for extensions. install_tool picks the row by tool id, and
 * run_install_command turns the outcome into a message or an error. Only the tool id comes from
 * the caller; the program and arguments are constants.
 */
#include "tool_connector/install.hpp"

#include <cstdio>

#include "app/text.hpp"
#include "tool_connector/run_command.hpp"

namespace korvel {

namespace {

struct Installer {
  std::string_view tool;
  std::string_view program;
  std::vector<std::string> args;
};

const std::vector<Installer>& installers() {
  static const std::vector<Installer> table = {
      {"codex", "npm", {"install", "-g", "@openai/codex"}},
      {"claude", "npm", {"install", "-g", "@anthropic-ai/claude-code"}},
      {"kilo", "code", {"--install-extension", "kilocode.kilo-code", "--force"}},
      {"roo", "code", {"--install-extension", "RooVeterinaryInc.roo-cline", "--force"}},
      {"cline", "code", {"--install-extension", "saoudrizwan.claude-dev", "--force"}},
  };
  return table;
}

std::string status_text(const CommandResult& result) {
  if (result.signal) return "signal: " + std::to_string(*result.signal);
  auto code = static_cast<std::uint32_t>(result.exit_code);
  // Codes with the top bit set are shown in hex, the usual form for Windows status codes:
  // -1073741510 becomes "0xc000013a". At most ten characters and the terminator are written, so
  // the 16-byte buffer is enough.
  if (code & 0x80000000u) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%x", code);
    return std::string("exit code: ") + hex;
  }
  return "exit code: " + std::to_string(result.exit_code);
}

}  // namespace

// Success needs a zero exit code and no signal. On failure the program's own error output is
// preferred, cut to 800 characters, and the exit status is reported only when that output is
// blank.
Result<std::string> run_install_command(std::string_view program, const std::vector<std::string>& args,
                                        int timeout_seconds) {
  auto ran = run_command(program, args, timeout_seconds);
  if (!ran) {
    return std::unexpected(Error{ran.error().kind, "Could not run " + std::string(program) + ": " +
                                                       ran.error().message});
  }
  if (!ran->signal && ran->exit_code == 0) {
    std::string out = trim(utf8_lossy(ran->out));
    return out.empty() ? std::string("Installed") : out;
  }
  std::string err = trim(utf8_lossy(ran->err));
  if (!err.empty()) return std::unexpected(Error{ErrorKind::Os, first_scalars(err, 800)});
  return std::unexpected(
      Error{ErrorKind::Os, std::string(program) + " exited with " + status_text(*ran)});
}

Result<ToolActionResult> install_tool(std::string_view tool) {
  // Answered before the table is searched, since this entry stands for other apps and has nothing
  // to install.
  if (tool == "openai") return ToolActionResult{true, "openai", "No installation required", "", std::nullopt};
  for (const auto& row : installers()) {
    if (row.tool != tool) continue;
    auto text = run_install_command(row.program, row.args);
    if (!text) return std::unexpected(text.error());
    return ToolActionResult{true, std::string(tool), *text, "", std::nullopt};
  }
  return std::unexpected(invalid("Unsupported tool: " + std::string(tool)));
}

}  // namespace korvel
