/*
 * Trims and checks the settings, then passes them to one client. configure_tool goes from key to
 * model to tool and stops at the first failure, so a client's own configure runs only on settings
 * that passed. tool_action_ok builds a success record, with its paths turned into text.
 */
#include "clients/configure.hpp"

#include "base/text.hpp"
#include "clients/registry.hpp"

namespace korvel {

ToolActionResult tool_action_ok(std::string_view tool, std::string_view detail,
                                const std::filesystem::path& config_path,
                                const std::optional<std::filesystem::path>& backup_path) {
  std::optional<std::string> backup;
  if (backup_path) backup = path_text(*backup_path);
  return {.ok = true,
          .tool = std::string(tool),
          .detail = std::string(detail),
          .config_path = path_text(config_path),
          .backup_path = backup};
}

// Compares ASCII ranges, so the locale has no say: "m-1.5" passes, while "a/b", "a b" and the
// empty id do not.
bool is_valid_model_id(std::string_view model) {
  if (model.empty()) return false;
  for (unsigned char c : model) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '.' || c == '_';
    if (!ok) return false;
  }
  return true;
}

Result<ToolActionResult> configure_tool(std::string_view tool, std::string_view api_key,
                                        std::string_view raw_model) {
  // Trimmed before the checks, so a key that trims to nothing is refused as missing.
  ClientSettings settings{.api_key = trim(api_key), .model = trim(raw_model)};
  if (settings.api_key.empty()) return std::unexpected(invalid("Korvel API key is required"));
  if (has_control_character(settings.api_key)) {
    return std::unexpected(invalid("Korvel API key contains a control character"));
  }
  if (!is_valid_model_id(settings.model)) return std::unexpected(invalid("Invalid model id"));
  const Client* client = find_client(tool);
  // A known client without a configure function gets the same error as an unknown tool.
  if (!client || !client->configure) {
    return std::unexpected(invalid("Unsupported tool: " + std::string(tool)));
  }
  return client->configure(settings);
}

}  // namespace korvel
