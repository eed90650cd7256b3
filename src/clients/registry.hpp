#pragma once
// The clients in the order the page shows them. The only place that turns a tool id into
// a client.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "clients/client.hpp"

namespace korvel {

[[nodiscard]] std::span<const Client* const> all_clients();
// Exact, case-sensitive match; null for an unknown id.
[[nodiscard]] const Client* find_client(std::string_view id);
// What people type: an id, a label or another common name of the client ("Codex CLI",
// "kilocode"), in any letter case, spaces, hyphens and underscores alike ("Claude Code",
// "claude_code", "CLAUDE"); null when nothing matches.
[[nodiscard]] const Client* find_client_by_name(std::string_view name);

// A name as find_client_by_name compares it: small ASCII letters, each run of spaces, hyphens
// and underscores one hyphen.
[[nodiscard]] std::string client_name_key(std::string_view name);
// Every name find_client_by_name takes for the client, as keys: for suggestions.
[[nodiscard]] std::vector<std::string> client_name_keys(const Client& client);

}  // namespace korvel
