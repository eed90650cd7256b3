#pragma once
// The six clients in the order the page shows them. The only place that turns a tool id into
// a client.
#include <span>
#include <string_view>

#include "clients/client.hpp"

namespace korvel {

[[nodiscard]] std::span<const Client* const> all_clients();
// Exact, case-sensitive match; null for an unknown id.
[[nodiscard]] const Client* find_client(std::string_view id);
// What people type: an id or a label, in any letter case, spaces and hyphens alike
// ("Claude Code", "claude-code", "CLAUDE"); null when nothing matches.
[[nodiscard]] const Client* find_client_by_name(std::string_view name);

}  // namespace korvel
