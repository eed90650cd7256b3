/*
 * Reports for each client whether it is installed, configured and restorable. Installation is
 * found by running programs: "--version" for command-line tools and one extension listing from VS
 * Code for the rest. Configuration is judged by reading the client files again and comparing them
 * with what configure writes, so edits made by hand show up too. A failed probe, or a main config
 * that can't be read, becomes "no" in its row rather than an error, so the list is always
 * complete.
 */
#include "tool_connector/status.hpp"

#include <set>
#include <string>

#include "app/constants.hpp"
#include "app/files.hpp"
#include "app/text.hpp"
#include "codex_connector/codex.hpp"
#include "tool_connector/backups.hpp"
#include "tool_connector/client_paths.hpp"
#include "tool_connector/configure.hpp"
#include "tool_connector/lenient_json.hpp"
#include "tool_connector/run_command.hpp"

namespace korvel {

namespace {

// A chain of member lookups; anything that is not an object finds nothing.
const json* find_path(const json& root, std::initializer_list<std::string_view> keys) {
  // The result points into root and is valid only while that document lives unchanged. Each key is
  // matched whole, so "roo-cline.autoImportSettingsPath" is one member with a dot in its name, not
  // two steps.
  const json* node = &root;
  for (auto key : keys) {
    if (!node->is_object()) return nullptr;
    auto it = node->find(std::string(key));
    if (it == node->end()) return nullptr;
    node = &*it;
  }
  return node;
}

// Takes the result of find_path directly: a null pointer or a value of another type is simply
// unequal.
bool string_equals(const json* value, std::string_view expected) {
  return value && value->is_string() && value->get_ref<const std::string&>() == expected;
}

// The prefix is 7 characters long, so "korvel/abc" passes, while "korvel/" alone fails for lack of
// a model name.
bool is_model_reference(const json* value) {
  if (!value || !value->is_string()) return false;
  const auto& text = value->get_ref<const std::string&>();
  return text.starts_with("korvel/") && text.size() > 7;
}

bool probe_program(std::string_view program) {
  auto ran = run_command(program, {"--version"}, 20);
  return ran && !ran->signal && ran->exit_code == 0;
}

// Returns lower-case ids, so lookups must use lower case too: a listed
// "RooVeterinaryInc.roo-cline" is found as "rooveterinaryinc.roo-cline". If the command fails or
// is killed, the set is empty and each extension counts as not installed.
std::set<std::string> installed_extensions() {
  std::set<std::string> ids;
  auto ran = run_command("code", {"--list-extensions"}, 30);
  if (!ran || ran->signal || ran->exit_code != 0) return ids;
  std::string text = utf8_lossy(ran->out);
  std::size_t start = 0;
  // The bound includes text.size() because after a final newline start equals the size; substr
  // then yields an empty string, which is dropped, and the loop ends.
  while (start <= text.size()) {
    auto end = text.find('\n', start);
    std::string line = trim(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    for (auto& c : line) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (!line.empty()) ids.insert(line);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return ids;
}

// Splits on both slash kinds and drops empty parts, so "C:\Users//me" gives "C:", "Users", "me". A
// leading separator is kept as a "/" part so that "/a" and "a" stay different.
std::vector<std::string> path_components(std::string_view text) {
  std::vector<std::string> parts;
  if (!text.empty() && (text.front() == '/' || text.front() == '\\')) parts.emplace_back("/");
  std::string current;
  for (char c : text) {
    if (c == '/' || c == '\\') {
      if (!current.empty()) parts.push_back(std::move(current));
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) parts.push_back(std::move(current));
  return parts;
}

}  // namespace

bool non_blank_string(const json* value) {
  return value && value->is_string() && !is_blank(value->get_ref<const std::string&>());
}

// Compares text only: "a\b" equals "a/b/", but letter case counts and "." or ".." are not
// resolved.
bool same_path_text(std::string_view a, std::string_view b) {
  return path_components(a) == path_components(b);
}

// All four values written by configure_claude must be there. The address must match exactly, while
// the token and model only need to be non-blank, so a key or model changed later still counts.
bool claude_configured() {
  auto settings = read_lenient_json(claude_settings_path());
  if (!settings) return false;
  return string_equals(find_path(*settings, {"env", "ANTHROPIC_BASE_URL"}), kGatewayOrigin) &&
         non_blank_string(find_path(*settings, {"env", "ANTHROPIC_AUTH_TOKEN"})) &&
         string_equals(find_path(*settings, {"env", "CLAUDE_CODE_ENABLE_GATEWAY_MODEL_DISCOVERY"}), "1") &&
         non_blank_string(find_path(*settings, {"model"}));
}

// The main config must pass every check first; the per-mode choices can then only turn the answer
// to false.
bool kilo_configured() {
  auto config = read_lenient_json(kilo_config_path());
  if (!config) return false;
  const json* models = find_path(*config, {"provider", "korvel", "models"});
  bool part_a =
      string_equals(find_path(*config, {"provider", "korvel", "npm"}), "@ai-sdk/openai-compatible") &&
      string_equals(find_path(*config, {"provider", "korvel", "options", "baseURL"}), gateway_base_url()) &&
      non_blank_string(find_path(*config, {"provider", "korvel", "options", "apiKey"})) &&
      models && models->is_object() && !models->empty() &&
      is_model_reference(find_path(*config, {"model"})) &&
      is_model_reference(find_path(*config, {"small_model"}));
  if (!part_a) return false;
  // A mode with no model of its own uses the general one and passes. A string that names another
  // provider fails, because that mode would bypass the gateway.
  for (auto mode : kAgentModes) {
    const json* model = find_path(*config, {"agent", mode, "model"});
    if (model && model->is_string() && !is_model_reference(model)) return false;
  }
  // model.json: unreadable or missing counts as satisfied.
  auto state = read_lenient_json(kilo_model_state_path());
  if (!state) return true;
  for (auto mode : kAgentModes) {
    const json* entry = find_path(*state, {"model", mode});
    // A mode without a saved choice is fine; a saved one must name this provider and a non-blank
    // model.
    if (!entry) continue;
    if (!string_equals(find_path(*entry, {"providerID"}), "korvel") ||
        !non_blank_string(find_path(*entry, {"modelID"}))) {
      return false;
    }
  }
  return true;
}

// Two things must hold: VS Code's setting names the connector's import file and that file exists,
// and the profile inside still selects the gateway. The setting is compared with same_path_text
// because the same path may be written with other separators.
bool roo_configured() {
  auto settings = read_lenient_json(vscode_settings_path());
  if (!settings) return false;
  const json* setting = find_path(*settings, {"roo-cline.autoImportSettingsPath"});
  if (!setting || !setting->is_string()) return false;
  const auto& named = setting->get_ref<const std::string&>();
  if (!same_path_text(named, path_text(roo_import_path())) || !path_exists(named)) return false;
  auto import = read_lenient_json(roo_import_path());
  if (!import) return false;
  return string_equals(find_path(*import, {"providerProfiles", "currentApiConfigName"}), "Korvel") &&
         string_equals(find_path(*import, {"providerProfiles", "apiConfigs", "Korvel", "apiProvider"}), "openai") &&
         string_equals(find_path(*import, {"providerProfiles", "apiConfigs", "Korvel", "openAiBaseUrl"}),
                       gateway_base_url()) &&
         non_blank_string(find_path(*import, {"providerProfiles", "apiConfigs", "Korvel", "openAiApiKey"})) &&
         non_blank_string(find_path(*import, {"providerProfiles", "apiConfigs", "Korvel", "openAiModelId"}));
}

// Runs its commands one after another, with limits of 30 seconds for the extension list and 20 for
// each version probe, so a call can block for over a minute when they hang. Keep it off a thread
// that must stay responsive.
std::vector<ToolStatus> tool_statuses() {
  CodexStatus codex = codex_get_status();
  std::set<std::string> extensions = installed_extensions();
  auto has_extension = [&](const char* id) { return extensions.contains(id); };

  std::vector<ToolStatus> rows;
  rows.push_back({"codex", "Codex", probe_program("codex"), codex.connected, codex.config_path,
                  codex.can_restore, false,
                  "Managed provider, full model catalog, and pristine rollback."});
  rows.push_back({"claude", "Claude Code", probe_program("claude"), claude_configured(),
                  path_text(claude_settings_path()), has_pristine("claude", "settings"), false,
                  "Anthropic-compatible route with preserved Claude settings."});
  // Checking the config label is enough here, because configure_kilo records that file's first
  // state before it touches the model state.
  rows.push_back({"kilo", "Kilo Code", has_extension("kilocode.kilo-code"), kilo_configured(),
                  path_text(kilo_config_path()), has_pristine("kilo", "config"), false,
                  "OpenAI-compatible provider merged into kilo.jsonc."});
  // Either file makes the row restorable, since restore_tool handles both and a configure run may
  // have stopped after the first.
  rows.push_back({"roo", "Roo Code", has_extension("rooveterinaryinc.roo-cline"), roo_configured(),
                  path_text(roo_import_path()),
                  has_pristine("roo", "import") || has_pristine("roo", "vscode-settings"), false,
                  "Auto-import profile without replacing VS Code settings."});
  // Configured is fixed to false, because the key sits in the editor's encrypted storage, which is
  // not read here.
  rows.push_back({"cline", "Cline", has_extension("saoudrizwan.claude-dev"), false,
                  "VS Code encrypted storage", false, true,
                  "Install automatically; enter the key once in Cline encrypted storage."});
  rows.push_back({"openai", "Other OpenAI apps", true, false, std::string(gateway_base_url()), false,
                  true,
                  "Use the Korvel endpoint in any OpenAI-compatible client without changing global "
                  "environment variables."});
  return rows;
}

}  // namespace korvel
