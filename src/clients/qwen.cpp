// Qwen Code: the Korvel models join its OpenAI providers in settings.json, which name the
// variable that holds the key; the key itself goes to its .env file. Both are edited in their
// own text.
#include "base/constants.hpp"
#include "base/text.hpp"
#include "clients/client.hpp"
#include "formats/dotenv_edit.hpp"
#include "formats/dotenv_read.hpp"
#include "formats/jsonc_edit.hpp"
#include "formats/json_lookup.hpp"
#include "formats/lenient_json.hpp"
#include "clients/file_plans.hpp"
#include "clients/terminal_clients.hpp"
#include "clients/tool_files.hpp"
#include "store/files.hpp"

namespace korvel {

extern const Client kQwenClient;

namespace {

constexpr std::string_view kId = "qwen";
// qwen_state looks the pristine copy up under the same label that the client's file entry carries,
// so both must go on using this constant.
constexpr std::string_view kSettings = "settings";
constexpr std::string_view kEnv = "env";
constexpr std::string_view kKeyVariable = "KORVEL_API_KEY";
// Without a $version Qwen Code migrates the file and writes it anew, comments gone.
constexpr int kSettingsVersion = 4;

fs::path qwen_folder() { return folder_from("QWEN_HOME", ".qwen"); }
fs::path qwen_settings_path() { return qwen_folder() / "settings.json"; }
fs::path qwen_env_path() { return qwen_folder() / ".env"; }

// An entry of modelProviders.openai is ours when it reads the key from our variable at the
// gateway; the user's own entries stay.
bool our_entry(const json& entry) {
  // Both members must match. plan_qwen, chosen_entry and the client's owned_elements share this
  // test, so entries() has to keep writing these two values exactly as they are compared here;
  // otherwise a later configure would not recognise its own entries.
  return string_equals(find_path(entry, {"baseUrl"}), gateway_base_url()) &&
         string_equals(find_path(entry, {"envKey"}), kKeyVariable);
}

// Builds one provider entry for each model that models_with gives for the chosen one. envKey
// carries the variable's name, not the key, so no secret enters settings.json.
std::vector<json> entries(const std::string& model) {
  std::vector<json> out;
  for (const auto& listed : models_with(model)) {
    out.push_back(json{{"id", listed.slug},
                       {"name", listed.name + " (Korvel)"},
                       {"baseUrl", std::string(gateway_base_url())},
                       {"envKey", std::string(kKeyVariable)}});
  }
  return out;
}

// Takes the client's files by position: files[0] is settings.json and files[1] is .env, so
// reordering them in kQwenClient would send the edits to the wrong file.
Result<ConfigurePlan> plan_qwen(const ClientSettings& settings) {
  const std::string label = path_text(qwen_settings_path());
  // Parses the text just to see whether $version is there. If it is, whatever its value, the text
  // goes back byte for byte and the user's version stands.
  TextEdit add_version = [label](std::string_view text) -> Result<std::string> {
    auto document = parse_lenient_json(text, label, Bom::Skip);
    if (!document) return std::unexpected(document.error());
    if (document->is_object() && document->contains("$version")) return std::string(text);
    return jsonc_set(text, {"$version"}, kSettingsVersion, label);
  };
  TextEdit add_models = [label, model = settings.model](std::string_view text) {
    return jsonc_replace_elements(text, {"modelProviders", "openai"}, our_entry, entries(model),
                                  label);
  };
  ConfigurePlan out{.plan = {.action = "configure", .tool = std::string(kId), .model = settings.model},
                    .detail = "Qwen Code configured",
                    .config_path = label};
  // settings.json names the variable and .env gives it a value. After a first configure that wrote
  // just one of them, qwen_state would still report the client as not configured.
  out.plan.all_or_nothing = true;
  out.plan.files.push_back(plan_text_edit(
      kId, kQwenClient.files[0],
      edits_in_order({add_models, set_member({"model", "name"}, settings.model, label),
                      set_member({"security", "auth", "selectedType"}, "openai", label),
                      add_version}),
      Holds::Settings));
  out.plan.files.push_back(plan_text_edit(
      kId, kQwenClient.files[1],
      [key = settings.api_key](std::string_view text) -> Result<std::string> {
        return dotenv_set(text, kKeyVariable, key);
      },
      Holds::Secret));
  return out;
}

// Our entry that model.name picks, if any; else the first entry of that id.
const json* chosen_entry(const json& settings, const std::string& model, bool ours_only) {
  const json* list = find_path(settings, {"modelProviders", "openai"});
  if (!list || !list->is_array()) return nullptr;
  // A user's entry with the right id is remembered but the search goes on, since one of ours
  // further down wins. With the user's X first and our X second, both modes return ours; with the
  // user's X alone, ours_only gives null and the other mode gives that entry. The pointer leads
  // into `settings`, which must outlive it.
  const json* found = nullptr;
  for (const auto& entry : *list) {
    if (!string_equals(find_path(entry, {"id"}), model)) continue;
    if (our_entry(entry)) return &entry;
    if (!ours_only && !found) found = &entry;
  }
  return found;
}

// Fills the state step by step and returns early, so model and base_url can be set while
// configured is still false.
ClientState qwen_state() {
  ClientState state{.configured = false,
                    .config_path = path_text(qwen_settings_path()),
                    .can_restore = has_pristine(kId, kSettings)};
  auto settings = read_in_place_json(qwen_settings_path());
  if (!settings) return state;
  state.model = string_at(find_path(*settings, {"model", "name"}));
  if (!state.model) return state;
  // The address shown may come from the user's own entry; the stricter lookup below decides
  // whether the client counts as configured.
  if (const json* entry = chosen_entry(*settings, *state.model, false)) {
    state.base_url = string_at(find_path(*entry, {"baseUrl"}));
  }
  if (!chosen_entry(*settings, *state.model, true) ||
      !string_equals(find_path(*settings, {"security", "auth", "selectedType"}), "openai")) {
    return state;
  }
  auto env = read_file_bytes(qwen_env_path());
  if (!env) return state;
  auto key = dotenv_value(*env, kKeyVariable);
  // A variable that is there but blank counts as no key.
  state.configured = key && !trim(*key).empty();
  return state;
}

}  // namespace

// The owned members, elements and variables must cover what plan_qwen writes: two members set
// directly, $version when it was absent, the entries our_entry accepts, and the key variable in
// .env.
const Client kQwenClient{
    .id = kId,
    .label = "Qwen Code",
    .detail = "Installs Qwen Code and adds the Korvel models to its OpenAI providers; the key goes "
              "to ~/.qwen/.env.",
    .installer = Installer::Npm,
    .package = "@qwen-code/qwen-code",
    .program = "qwen",
    .program_folders = {kNpmAppDataFolder, kUserBinFolder, kNpmGlobalFolder},
    .files = {{.label = kSettings,
               .path = qwen_settings_path,
               .owned = {{"model", "name"}, {"security", "auth", "selectedType"}, {"$version"}},
               .containers = {{"modelProviders", "openai"},
                              {"modelProviders"},
                              {"model"},
                              {"security", "auth"},
                              {"security"}},
               .owned_elements = {{.array = {"modelProviders", "openai"}, .ours = our_entry}},
               .in_place = true},
              {.label = kEnv,
               .path = qwen_env_path,
               .in_place = true,
               .kind = ContentKind::Dotenv,
               .owned_variables = {kKeyVariable},
               .secret_variables = {kKeyVariable}}},
    .plan_configure = plan_qwen,
    .state = qwen_state,
    .check_arguments = [](const std::string& prompt) -> std::vector<std::string> { return {"-p", prompt}; },
};

}  // namespace korvel
