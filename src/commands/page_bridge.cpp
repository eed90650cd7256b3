/*
 * Produces the texts a window shell hands to its page: answers wrapped in an envelope, content
 * types and start-up values, most of them as JSON.
 */
#include "commands/page_bridge.hpp"

#include <nlohmann/json.hpp>

#include "base/constants.hpp"

namespace korvel {

std::string envelope_of(const CommandOutcome& outcome) {
  // The outcome is already JSON text, so it is inserted as it stands: null becomes
  // {"ok":true,"value":null}. An error is plain text and needs the escaping done below.
  if (outcome) return R"({"ok":true,"value":)" + *outcome + "}";
  nlohmann::json failure = {{"ok", false}, {"error", outcome.error()}};
  return failure.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string failure_envelope(const std::string& text) { return envelope_of(std::unexpected(text)); }

std::string_view content_type_for(std::string_view path) {
  // The comparison is case-sensitive, so "app.JS" falls through to application/octet-stream.
  auto ends = [&](std::string_view suffix) { return path.ends_with(suffix); };
  if (ends(".html")) return "text/html; charset=utf-8";
  if (ends(".js")) return "text/javascript; charset=utf-8";
  if (ends(".css")) return "text/css; charset=utf-8";
  if (ends(".svg")) return "image/svg+xml";
  if (ends(".png")) return "image/png";
  if (ends(".woff2")) return "font/woff2";
  return "application/octet-stream";
}

std::string base_url_json() { return nlohmann::json(std::string(gateway_base_url())).dump(); }

std::string version_json() { return nlohmann::json(std::string(kVersion)).dump(); }

std::string startup_commands_json() {
  nlohmann::json commands = nlohmann::json::array();
  for (auto name : kPageStartupCommands) commands.push_back(std::string(name));
  return commands.dump();
}

}  // namespace korvel
