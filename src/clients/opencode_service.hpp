#pragma once
// OpenCode 2 keeps keys in its own database (copied once from OpenCode 1's auth.json) and runs a
// background service that holds the settings it loaded. Both are reached only through its own
// commands, each bounded; every function answers with the sentences the action's detail adds.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "clients/run_command.hpp"

namespace korvel {

inline constexpr std::string_view kOpenCodeKeptOlderKey =
    "OpenCode 2 kept an older Korvel key: run `opencode auth logout` and pick Korvel";
inline constexpr std::string_view kRestartOpenCode = "Restart OpenCode to use the new settings";

// The major version that `opencode --version` printed ("opencode v2.2.5", "1.19.5").
[[nodiscard]] std::optional<int> opencode_major_version(std::string_view printed);

// The credential ids under the "korvel" integration in `opencode auth list --format json`;
// nullopt when the text is not such a list.
[[nodiscard]] std::optional<std::vector<std::string>> korvel_credential_ids(std::string_view listed);

struct OpenCodeProgram {
  std::string_view program;
  std::span<const ProgramFolder> folders;
  std::filesystem::path database;  // its presence says OpenCode 2 (or 1) has run for this user
};

// True when the OpenCode that runs is the 2.x line and its database exists: nothing else holds
// an imported key or runs a service.
[[nodiscard]] bool opencode2_has_run(const OpenCodeProgram& opencode);

// Logs every Korvel credential out of OpenCode 2's database. Needs a settings file that
// defines the korvel provider: OpenCode knows no such integration otherwise.
[[nodiscard]] std::vector<std::string> forget_korvel_credentials(const OpenCodeProgram& opencode);

// Restarts OpenCode 2's background service when it runs, so it reads the new settings.
[[nodiscard]] std::vector<std::string> restart_opencode_service(const OpenCodeProgram& opencode);

}  // namespace korvel
