/*
 * Installs a client's program through npm or the VS Code command line. install_tool looks the
 * client up and picks the command by its installer kind; run_install_command runs it and turns the
 * outcome into either a text to show or an error.
 */
#include "clients/install.hpp"

#include <cstdio>

#include "base/text.hpp"
#include "clients/registry.hpp"
#include "clients/run_command.hpp"
#include "platform/process.hpp"

namespace korvel {

namespace {

std::string status_text(const CommandResult& result) {
  // A signal is reported instead of the exit code.
  if (result.signal) return "signal: " + std::to_string(*result.signal);
  auto code = static_cast<std::uint32_t>(result.exit_code);
  // Codes with the top bit set are negative as int and are Windows status values as a rule, known
  // by their hex form: -1073741819 prints as 0xc0000005.
  if (code & 0x80000000u) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%x", code);
    return std::string("exit code: ") + hex;
  }
  return "exit code: " + std::to_string(result.exit_code);
}

}  // namespace

Result<std::string> run_install_command(std::string_view program, const std::vector<std::string>& args,
                                        int timeout_seconds) {
  auto ran = run_command(program, args, timeout_seconds);
  if (!ran) {
    // The command gave no result at all; the error keeps its kind and gains the program's name.
    return std::unexpected(Error{ran.error().kind, "Could not run " + std::string(program) + ": " +
                                                       ran.error().message});
  }
  if (!ran->signal && ran->exit_code == 0) {
    std::string out = trim(utf8_lossy(ran->out));
    // A silent success still needs a text for the result's detail.
    return out.empty() ? std::string("Installed") : out;
  }
  std::string err = trim(utf8_lossy(ran->err));
  // The program's own error output says more than its exit code, so it comes first, cut to 800
  // characters; the code is named only when that output is blank.
  if (!err.empty()) return std::unexpected(Error{ErrorKind::Os, first_scalars(err, 800)});
  return std::unexpected(
      Error{ErrorKind::Os, std::string(program) + " exited with " + status_text(*ran)});
}

Result<ToolActionResult> install_tool(std::string_view tool) {
  const Client* client = find_client(tool);
  if (!client) return std::unexpected(invalid("Unsupported tool: " + std::string(tool)));
  auto done = [&](std::string detail) {
    return ToolActionResult{.ok = true, .tool = std::string(client->id), .detail = std::move(detail)};
  };
  const std::string package(client->package);
  // Both installer cases that go on assign this; None returns before it is read.
  Result<std::string> text;
  switch (client->installer) {
    case Installer::None:
      return done("No installation required");
    case Installer::Npm:
      text = run_install_command(platform::npm_program(), {"install", "-g", package});
      break;
    case Installer::VsCodeExtension:
      text = run_install_command("code", {"--install-extension", package, "--force"});
      break;
  }
  if (!text) return std::unexpected(text.error());
  return done(std::move(*text));
}

}  // namespace korvel
