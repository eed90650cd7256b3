#pragma once
// What the command-line program needs of its console: is an output a terminal, and a quiet
// stop on Ctrl+C or a service manager's request.
#include <atomic>
#include <string>
#include <vector>

namespace korvel::platform {

enum class Stream { Out, Err };

[[nodiscard]] bool is_terminal(Stream stream);

// Standard input, output and error carry bytes as written (line feeds stay line feeds, as
// scripts on every OS expect), and a console shows them as UTF-8.
void use_exact_streams();

// The program's arguments as UTF-8 (Windows hands main() its code page's text).
[[nodiscard]] std::vector<std::string> utf8_arguments(int argc, char** argv);

// From now on an interrupt or a termination request sets `flag` instead of ending the process.
void stop_on_request(std::atomic<bool>& flag);

}  // namespace korvel::platform
