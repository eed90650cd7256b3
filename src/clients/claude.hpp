#pragma once
// Claude Code: three environment entries and the model in its user settings file.
#include <filesystem>

namespace korvel {

// .claude/settings.json in the home folder.
[[nodiscard]] std::filesystem::path claude_settings_path();
[[nodiscard]] bool claude_configured();

}  // namespace korvel
