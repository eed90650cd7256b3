#pragma once
// What the command-line program needs of its console: is a stream a terminal, a line read
// without echo, and a quiet stop on Ctrl+C or a service manager's request.
#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace korvel::platform {

enum class Stream { In, Out, Err };

[[nodiscard]] bool is_terminal(Stream stream);

// Standard input, output and error carry bytes as written (line feeds stay line feeds, as
// scripts on every OS expect), and a console shows them as UTF-8.
void use_exact_streams();

// The program's arguments as UTF-8 (Windows hands main() its code page's text).
[[nodiscard]] std::vector<std::string> utf8_arguments(int argc, char** argv);

// One line typed on the terminal that standard input is, not shown: `prompt` goes to standard
// error once echo is off, and echo comes back however the read ends (an interrupt puts it back,
// then ends the process as it would have). Nothing after the line is read. nullopt at end of
// input before any character.
[[nodiscard]] Result<std::optional<std::string>> read_hidden_line(std::string_view prompt);

// From now on an interrupt or a termination request sets `flag` instead of ending the process.
void stop_on_request(std::atomic<bool>& flag);

}  // namespace korvel::platform
