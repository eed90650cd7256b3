#pragma once
// The user's own PATH (HKCU\Environment on Windows), for the installer's "add to PATH".
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace korvel::platform {

// `value` with `dir` appended (';'-separated), or nullopt when an entry already names it:
// compared case-insensitively, a trailing '\' ignored.
[[nodiscard]] std::optional<std::string> path_value_with(std::string_view value, std::string_view dir);
// `value` without the entries naming `dir`, each with one separator (the one before it when it is
// last), or nullopt when none does. Every other byte stays.
[[nodiscard]] std::optional<std::string> path_value_without(std::string_view value, std::string_view dir);

// Adds `dir` to the user's PATH when absent, keeping the value's type (REG_EXPAND_SZ when new),
// records PathEntryAdded=1 in the uninstall key when it added it, and tells running programs
// (WM_SETTINGCHANGE "Environment"). A `dir` that is empty or holds ';' or a control character is
// refused. Windows only: elsewhere an InvalidInput error.
Status add_user_path_entry(const std::string& dir);
// Removes the entries naming `dir` from the user's PATH, and the record; a value left empty is
// deleted.
Status remove_user_path_entry(const std::string& dir);

}  // namespace korvel::platform
