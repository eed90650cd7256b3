#pragma once
// Where the commands for people get the key and the model. The key is never an argument: other
// users of the machine can read a program's arguments.
#include <string>

namespace korvel::cli {

// Typed on a terminal: one line, not shown. Otherwise all of standard input, as a pipe or a
// file gives it. Trimmed.
[[nodiscard]] std::string read_key_input();

// --key-stdin, else KORVEL_API_KEY, else the saved key; checked by the key rule. None at all is
// a usage problem, a key the rule refuses a Failure.
[[nodiscard]] std::string api_key(bool from_stdin);
inline constexpr const char* kPreviewKey = "kvl-example";

// The same, but a dry run only reads the saved key (a legacy key file stays where it is), and
// without any key it takes kPreviewKey, saying so on standard error.
[[nodiscard]] std::string dry_run_key(bool from_stdin);

// The model given (a catalog name stands for its id), else the saved one, else the default.
[[nodiscard]] std::string model_or_saved(const std::string& given);
// The same, held to the plain-id rule of the clients that write it into their own settings.
[[nodiscard]] std::string checked_model(const std::string& given);

// The models listed under --help of the commands that take --model.
[[nodiscard]] std::string models_footer();

}  // namespace korvel::cli
