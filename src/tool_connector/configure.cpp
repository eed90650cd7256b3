/*
 * Turns a tool id, key and model into edited client files, or into instructions for clients that
 * must be set up by hand. configure_tool trims and checks the input once, and the functions it
 * dispatches to rely on that. Each automatic client follows the same path: read the existing JSON,
 * change only the connector's entries, and write through write_json_guarded so that a restore
 * stays possible. The values written here are the ones the status checks compare against, so the
 * two must change together.
 */
#include "tool_connector/configure.hpp"

#include "app/constants.hpp"
#include "app/text.hpp"
#include "tool_connector/backups.hpp"
#include "tool_connector/client_paths.hpp"
#include "tool_connector/lenient_json.hpp"

namespace korvel {

namespace {

constexpr std::string_view kKiloProviderId = "korvel";

std::string origin() { return std::string(kGatewayOrigin); }
std::string base_url() { return std::string(gateway_base_url()); }

// The other settings survive because the document read from disk is edited and written back whole.
// A read failure returns before anything is written, so a file that can't be parsed is not
// overwritten.
Result<ToolActionResult> configure_claude(const std::string& key, const std::string& model) {
  fs::path path = claude_settings_path();
  auto document = read_lenient_json(path);
  if (!document) return std::unexpected(document.error());
  auto env = object_member(*document, "env");
  if (!env) return std::unexpected(env.error());
  (**env)["ANTHROPIC_BASE_URL"] = origin();
  (**env)["ANTHROPIC_AUTH_TOKEN"] = key;
  (**env)["CLAUDE_CODE_ENABLE_GATEWAY_MODEL_DISCOVERY"] = "1";
  (*document)["model"] = model;
  auto backup = write_json_guarded("claude", "settings", path, *document);
  if (!backup) return std::unexpected(backup.error());
  return tool_action_ok("claude", "Claude Code configured", path, *backup);
}

// Lists every entry of kModels, not just the chosen one, so the model can be switched inside the
// client. The slug is the key and the display name is only a label.
json kilo_provider(const std::string& key) {
  json models = json::object();
  for (const auto& entry : kModels) {
    models[std::string(entry.slug)] = json{{"name", std::string(entry.display_name)}};
  }
  return json{{"models", std::move(models)},
              {"name", "Korvel"},
              {"npm", "@ai-sdk/openai-compatible"},
              {"options", json{{"baseURL", base_url()}, {"apiKey", key}}}};
}

// Kilo's config names a model as provider and model joined by a slash, so model "abc" is written
// as "korvel/abc". The state file instead keeps the two parts in separate fields.
Result<ToolActionResult> configure_kilo(const std::string& key, const std::string& model) {
  const std::string reference = std::string(kKiloProviderId) + "/" + model;

  fs::path config_path = kilo_config_path();
  auto config = read_lenient_json(config_path);
  if (!config) return std::unexpected(config.error());
  auto providers = object_member(*config, "provider");
  if (!providers) return std::unexpected(providers.error());
  (**providers)[std::string(kKiloProviderId)] = kilo_provider(key);
  (*config)["model"] = reference;
  (*config)["small_model"] = reference;
  // Only agent entries that already exist are redirected, since their own model would otherwise
  // override the one set above. Missing agents are not created, and entries that aren't objects
  // are left alone.
  if (auto agent = config->find("agent"); agent != config->end() && agent->is_object()) {
    for (auto mode : kAgentModes) {
      auto entry = agent->find(std::string(mode));
      if (entry != agent->end() && entry->is_object()) (*entry)["model"] = reference;
    }
  }
  auto backup = write_json_guarded("kilo", "config", config_path, *config);
  if (!backup) return std::unexpected(backup.error());

  // The second file is not one transaction with the first: kilo.jsonc stays configured.
  fs::path state_path = kilo_model_state_path();
  auto state = read_lenient_json(state_path);
  if (!state) return std::unexpected(state.error());
  auto choices = object_member(*state, "model");
  if (!choices) return std::unexpected(choices.error());
  // Unlike the agent entries above, the choice for each mode is written whether or not it was
  // there before.
  for (auto mode : kAgentModes) {
    (**choices)[std::string(mode)] = json{{"providerID", kKiloProviderId}, {"modelID", model}};
  }
  if (auto written = write_json_guarded("kilo", "model-state", state_path, *state); !written) {
    return std::unexpected(written.error());
  }
  // Reports the config file and its backup; the backup of the state file is still on disk but is
  // not named in the result.
  return tool_action_ok("kilo", "Kilo Code configured", config_path, *backup);
}

// For clients whose settings the connector does not write: no file is touched, so there is no
// backup path, and config_path is display text rather than a real path.
ToolActionResult manual(std::string_view tool, std::string detail, std::string config_path) {
  return {true, std::string(tool), std::move(detail), std::move(config_path), std::nullopt};
}

}  // namespace

ToolActionResult tool_action_ok(std::string_view tool, std::string_view detail,
                                const fs::path& config_path,
                                const std::optional<fs::path>& backup_path) {
  std::optional<std::string> backup;
  if (backup_path) backup = path_text(*backup_path);
  return {true, std::string(tool), std::string(detail), path_text(config_path), backup};
}

// Accepts ASCII letters, digits, "-", "." and "_" whatever the locale. "abc-1.5" passes while
// "a/b" and "a b" fail, which keeps the slash in a Kilo reference unambiguous.
bool is_valid_model_id(std::string_view model) {
  if (model.empty()) return false;
  for (unsigned char c : model) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '.' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// Both checks come before the dispatch, so bad input changes no file, and an unknown tool with an
// empty key reports the key first. The trimmed copies are passed on, because pasted keys often
// carry a stray space or newline.
Result<ToolActionResult> configure_tool(std::string_view tool, std::string_view api_key,
                                        std::string_view raw_model) {
  std::string key = trim(api_key);
  if (key.empty()) return std::unexpected(invalid("Korvel API key is required"));
  std::string model = trim(raw_model);
  if (!is_valid_model_id(model)) return std::unexpected(invalid("Invalid model id"));

  if (tool == "roo") return configure_roo(key, model);
  if (tool == "kilo") return configure_kilo(key, model);
  if (tool == "claude") return configure_claude(key, model);
  if (tool == "cline") {
    return manual(tool,
                  "Open Cline settings, choose OpenAI Compatible, use " + base_url() + ", model " +
                      model + ", and paste the key from this app.",
                  "VS Code encrypted storage");
  }
  if (tool == "openai") {
    return manual(tool,
                  "Choose OpenAI Compatible in the client, use base URL " + base_url() +
                      ", model " + model + ", and paste the Korvel key.",
                  base_url());
  }
  return std::unexpected(invalid("Unsupported tool: " + std::string(tool)));
}

}  // namespace korvel
