#pragma once
// Installs a client with its own installer: npm for the command-line clients, the VS Code
// launcher for the extensions.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "clients/records.hpp"
#include "clients/run_command.hpp"

namespace korvel {

inline constexpr int kInstallTimeoutSeconds = 240;

[[nodiscard]] Result<ToolActionResult> install_tool(std::string_view tool);
// The success text, or the error text built from the run; `folders` as run_command takes them.
[[nodiscard]] Result<std::string> run_install_command(
    std::string_view program, const std::vector<std::string>& args,
    int timeout_seconds = kInstallTimeoutSeconds, std::span<const ProgramFolder> folders = {});

}  // namespace korvel
