/*
 * Passes a command with its JSON arguments to the backend and parses the answer; expect_from turns
 * a preview's file list into a map from path to earlier hash.
 */
#include "cli/command_call.hpp"

#include "commands/commands.hpp"

namespace korvel::cli {

Answer call(std::string_view command, const nlohmann::json& args) {
  auto outcome = invoke_command_object(command, args);
  if (!outcome) return std::unexpected(outcome.error());
  return ordered_json::parse(*outcome);
}

nlohmann::json expect_from(const ordered_json& files) {
  nlohmann::json expect = nlohmann::json::object();
  for (const auto& file : files) {
    const auto& hash = file.at("before_sha256");
    // A hash that is not a string becomes null.
    expect[file.at("path").get<std::string>()] =
        hash.is_string() ? nlohmann::json(hash.get<std::string>()) : nlohmann::json();
  }
  return expect;
}

}  // namespace korvel::cli
