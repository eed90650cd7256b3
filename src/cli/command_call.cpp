#include "cli/command_call.hpp"

#include "commands/commands.hpp"

namespace korvel::cli {

Answer call(std::string_view command, const nlohmann::json& args) {
  auto outcome = invoke_command_object(command, args);
  if (!outcome) return std::unexpected(outcome.error());
  return ordered_json::parse(*outcome);
}

}  // namespace korvel::cli
