#pragma once
// Visual Studio Code, which the extension clients (Kilo Code, Roo Code, Cline) live in: its
// user settings file and its list of installed extensions.
#include <array>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "clients/run_command.hpp"

namespace korvel {

// The launcher, and where VS Code's installers put it: for the user, then for the machine.
inline constexpr std::string_view kVsCodeLauncher = "code";
inline constexpr std::string_view kVsCodeNotFound =
    "VS Code's code command was not found. Install Visual Studio Code with its code command on PATH, "
    "then try again.";
inline constexpr std::array<ProgramFolder, 2> kVsCodeLauncherFolders{
    ProgramFolder{"LOCALAPPDATA", "Programs/Microsoft VS Code/bin", ".cmd"},
    ProgramFolder{"ProgramFiles", "Microsoft VS Code/bin", ".cmd"}};

// Under APPDATA when set (even empty), as on Windows; otherwise the platform's settings folder.
[[nodiscard]] std::filesystem::path vscode_settings_path();

// Where VS Code keeps the user's extensions: ~/.vscode/extensions (%USERPROFILE% on Windows).
// Portable installs and --extensions-dir keep them elsewhere.
[[nodiscard]] std::filesystem::path vscode_extensions_dir();

inline constexpr int kListExtensionsSeconds = 30;
// Extension ids that the launcher lists, in small ASCII letters; empty when it cannot be asked.
[[nodiscard]] std::set<std::string> installed_extensions();
// The ids in the launcher's "--list-extensions" output.
[[nodiscard]] std::set<std::string> extension_ids(std::string_view listing);
// The id matched without regard to the case of ASCII letters.
[[nodiscard]] bool has_extension(const std::set<std::string>& installed, std::string_view id);

}  // namespace korvel
