#pragma once
// The one command table through which the page and the command-line program reach the backend.
#include <array>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace korvel {

enum class CommandThread { Window, Worker };

// JSON text of the result on success; the user-facing error text on failure.
using CommandOutcome = std::expected<std::string, std::string>;

// A call whose arguments have been read and checked; running it runs the body.
struct PreparedCommand {
  CommandThread thread;
  std::function<CommandOutcome()> run;
};

// Unknown names and non-object arguments are usage errors; a bad argument is the call's own error.
enum class PrepareError { UnknownCommand, NotAnObject, BadArgument };
struct PrepareFailure {
  PrepareError kind;
  std::string message;
};

// Reads the arguments (a JSON object as text) by the command's rules. Nothing runs yet.
[[nodiscard]] std::expected<PreparedCommand, PrepareFailure> prepare_command(std::string_view name,
                                                               std::string_view args_json);

// prepare + run on the calling thread; a prepare failure becomes the error text.
[[nodiscard]] CommandOutcome invoke_command(std::string_view name, std::string_view args_json);
// The same with the arguments already an object: the command-line program's way in, whose
// arguments are bytes as given and never pass through JSON text.
[[nodiscard]] CommandOutcome invoke_command_object(std::string_view name,
                                                   const nlohmann::json& args);

[[nodiscard]] std::vector<std::string> command_names();

// What the page asks, all at once and without arguments, when it is first shown. The window
// asks them on the page's behalf as soon as the document starts.
inline constexpr std::array<std::string_view, 6> kPageStartupCommands = {
    "default_korvel_base_url", "default_korvel_model", "saved_korvel_api_key", "saved_korvel_model",
    "saved_ui_language", "saved_ui_model"};

}  // namespace korvel
