#pragma once
// Home folder, environment variables and process id, per OS.
#include <filesystem>
#include <optional>
#include <string>

namespace korvel::platform {

// The user's home folder: $HOME when set and non-empty, else the password database entry,
// else "." (the current folder).
std::filesystem::path home_dir();

// A set variable, even when empty; nullopt when unset.
std::optional<std::string> env(const char* name);

long process_id();

}  // namespace korvel::platform
