#pragma once
// What every window shell tells the page the same way: the answer envelope, the files' types
// and the values its bridge object carries.
#include <string>
#include <string_view>

#include "commands/commands.hpp"

namespace korvel {

// {"ok":true,"value":<result>} or {"ok":false,"error":"<text>"}; invalid UTF-8 in a text is
// replaced rather than failing the answer.
[[nodiscard]] std::string envelope_of(const CommandOutcome& outcome);
[[nodiscard]] std::string failure_envelope(const std::string& text);

// The Content-Type of a page file; a browser runs a module only when it is served as JavaScript.
[[nodiscard]] std::string_view content_type_for(std::string_view path);

// JSON texts for the bridge object: the gateway's base URL, the program's version, and the
// start-up commands the shell may ask on the page's behalf before the page asks.
[[nodiscard]] std::string base_url_json();
[[nodiscard]] std::string version_json();
[[nodiscard]] std::string startup_commands_json();

}  // namespace korvel
