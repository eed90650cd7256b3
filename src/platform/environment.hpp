#pragma once
// Home folder, environment variables, process id and the per-user settings folder, per OS.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace korvel::platform {

// The user's home folder: $HOME when set and non-empty, else the password database entry,
// else "." (the current folder).
[[nodiscard]] std::filesystem::path home_dir();

// A set variable, even when empty; nullopt when unset.
[[nodiscard]] std::optional<std::string> env(const char* name);

[[nodiscard]] long process_id();

// Where desktop applications keep their per-user settings when APPDATA does not say:
// ${XDG_CONFIG_HOME:-~/.config} on Linux, ~/Library/Application Support on macOS.
[[nodiscard]] std::filesystem::path user_settings_dir();

// The line of the user's shell profile that sets an environment variable: `export NAME=value`,
// or PowerShell's `$env:NAME = "value"` on Windows. The value is written as given.
[[nodiscard]] std::string profile_line(std::string_view name, std::string_view value);

}  // namespace korvel::platform
