#pragma once
// Where each client keeps the files that the connector edits.
#include <filesystem>

namespace korvel {

std::filesystem::path claude_settings_path();
std::filesystem::path kilo_config_path();
std::filesystem::path kilo_model_state_path();
std::filesystem::path roo_import_path();
// APPDATA (when set, even empty) as on Windows; otherwise the platform's VS Code user folder.
std::filesystem::path vscode_settings_path();

}  // namespace korvel
