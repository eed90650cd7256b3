/*
 * Connects Kilo Code by editing two JSON files: kilo.jsonc gets the provider, its key and the
 * model references, and model.json gets the model chosen for each agent mode. plan_kilo only
 * builds the plan entries for both. configured_in checks the same members that the plan sets, so a
 * change to one needs the matching change in the other. kilo_state and kilo_configured both rest
 * on that check. kKiloClient ties the parts together and lists which members belong to the
 * connector.
 */
#include "clients/kilo.hpp"

#include "base/constants.hpp"
#include "base/text.hpp"
#include "clients/client.hpp"
#include "clients/file_plans.hpp"
#include "clients/terminal_clients.hpp"
#include "clients/tool_files.hpp"
#include "formats/json_lookup.hpp"
#include "formats/lenient_json.hpp"
#include "platform/environment.hpp"

namespace korvel {

namespace {

constexpr std::string_view kId = "kilo";
constexpr std::string_view kConfig = "config";
constexpr std::string_view kModelState = "model-state";
// The same id is spelled out in is_model_reference, configured_in and the owned paths below, so a
// change here must reach those too.
constexpr std::string_view kProviderId = "korvel";

}  // namespace

// A const object at namespace scope is private to its file by default; `extern` makes it visible
// to others. Declaring it here also lets plan_kilo use its file list before the definition.
extern const Client kKiloClient;

namespace {

json kilo_provider(const std::string& key, const std::string& model) {
  // Kilo refuses a model its provider does not list, so one outside the catalog joins the list.
  json models = json::object();
  for (const auto& entry : models_with(model)) models[entry.slug] = json{{"name", entry.name}};
  return json{{"models", std::move(models)},
              {"name", "Korvel"},
              {"npm", "@ai-sdk/openai-compatible"},
              {"options", json{{"baseURL", std::string(gateway_base_url())}, {"apiKey", key}}}};
}

Result<ConfigurePlan> plan_kilo(const ClientSettings& settings) {
  // Kilo names a model by provider and id, so model m1 becomes "korvel/m1".
  const std::string reference = std::string(kProviderId) + "/" + settings.model;

  // The lambda captures copies, so it does not depend on the caller's settings staying alive.
  auto add_provider = [settings, reference](json& config) -> Status {
    // Other providers stay, but the korvel entry is replaced whole: options added to it by hand
    // are lost.
    auto providers = object_member(config, "provider");
    if (!providers) return std::unexpected(providers.error());
    (**providers)[std::string(kProviderId)] = kilo_provider(settings.api_key, settings.model);
    config["model"] = reference;
    config["small_model"] = reference;
    // Only agents that already stand in the file as objects are pointed at the new model; none is
    // created. That is why "agent" is not among the containers of this file below.
    if (auto agent = config.find("agent"); agent != config.end() && agent->is_object()) {
      for (auto mode : kAgentModes) {
        auto entry = agent->find(std::string(mode));
        if (entry != agent->end() && entry->is_object()) (*entry)["model"] = reference;
      }
    }
    return {};
  };
  auto choose_models = [settings](json& state) -> Status {
    auto choices = object_member(state, "model");
    if (!choices) return std::unexpected(choices.error());
    // Unlike the agents in kilo.jsonc, a choice is written for each mode here, whether or not it
    // had one.
    for (auto mode : kAgentModes) {
      (**choices)[std::string(mode)] =
          json{{"providerID", kProviderId}, {"modelID", settings.model}};
    }
    return {};
  };
  // Not one transaction: a model.json that cannot be changed leaves kilo.jsonc configured.
  ConfigurePlan out{.plan = {.action = "configure", .tool = std::string(kId), .model = settings.model},
                    .detail = "Kilo Code configured",
                    .config_path = path_text(kilo_config_path())};
  // The indexes follow the order of kKiloClient.files: 0 is kilo.jsonc, which receives the key and
  // so is marked Secret, and 1 is model.json, which does not.
  out.plan.files.push_back(plan_json_edit(kId, kKiloClient.files[0], add_provider, Holds::Secret));
  out.plan.files.push_back(plan_json_edit(kId, kKiloClient.files[1], choose_models, Holds::Settings));
  return out;
}

bool is_model_reference(const json* value) {
  if (!value || !value->is_string()) return false;
  const auto& text = value->get_ref<const std::string&>();
  // "korvel/" is 7 bytes long, so the size test asks for at least one character of model id after
  // it.
  return text.starts_with("korvel/") && text.size() > 7;
}

// Tells whether Kilo would really use Korvel: the provider must be complete, both default models
// must point at it, and no agent mode may lead elsewhere. The exact model is not compared, so
// another Korvel model still counts as configured.
bool configured_in(const json& config) {
  const json* models = find_path(config, {"provider", "korvel", "models"});
  bool provider_ok =
      string_equals(find_path(config, {"provider", "korvel", "npm"}),
                    "@ai-sdk/openai-compatible") &&
      string_equals(find_path(config, {"provider", "korvel", "options", "baseURL"}),
                    gateway_base_url()) &&
      non_blank_string(find_path(config, {"provider", "korvel", "options", "apiKey"})) &&
      models && models->is_object() && !models->empty() &&
      is_model_reference(find_path(config, {"model"})) &&
      is_model_reference(find_path(config, {"small_model"}));
  if (!provider_ok) return false;
  for (auto mode : kAgentModes) {
    const json* model = find_path(config, {"agent", mode, "model"});
    // A mode without a model of its own is fine; one set to, say, "other/m1" makes the whole
    // result false.
    if (model && model->is_string() && !is_model_reference(model)) return false;
  }
  // model.json: unreadable or missing counts as satisfied.
  auto state = read_lenient_json(kilo_model_state_path());
  if (!state) return true;
  for (auto mode : kAgentModes) {
    const json* entry = find_path(*state, {"model", mode});
    // A mode without a saved choice does not count against the result; one that has a choice must
    // name korvel and some model.
    if (!entry) continue;
    if (!string_equals(find_path(*entry, {"providerID"}), "korvel") ||
        !non_blank_string(find_path(*entry, {"modelID"}))) {
      return false;
    }
  }
  return true;
}

ClientState kilo_state() {
  // Only kilo.jsonc's first state decides whether a restore is offered.
  ClientState state{.configured = false,
                    .config_path = path_text(kilo_config_path()),
                    .can_restore = has_pristine(kId, kConfig)};
  auto config = read_lenient_json(kilo_config_path());
  // An unreadable or missing kilo.jsonc still reports its path and whether a restore is possible,
  // just not as configured.
  if (!config) return state;
  state.configured = configured_in(*config);
  // Runs even when the check above failed, so `configured` may be false here.
  read_provider_model(*config, state);
  return state;
}

}  // namespace

fs::path kilo_config_path() { return platform::home_dir() / ".config" / "kilo" / "kilo.jsonc"; }

fs::path kilo_model_state_path() {
  return platform::home_dir() / ".local" / "state" / "kilo" / "model.json";
}

// The check alone, without looking for a kept first state as kilo_state does.
bool kilo_configured() {
  auto config = read_lenient_json(kilo_config_path());
  return config && configured_in(*config);
}

// The owned paths name the modes one by one, while plan_kilo loops over kAgentModes. A mode added
// there needs its path in both files here, or plan_kilo would write members that are not listed as
// owned. The secrets path must likewise follow the place where kilo_provider puts the key.
const Client kKiloClient{
    .id = kId,
    .label = "Kilo Code",
    .detail = "OpenAI-compatible provider merged into kilo.jsonc.",
    .installer = Installer::VsCodeExtension,
    .package = "kilocode.kilo-code",
    .program_folders = {kNpmAppDataFolder, kUserBinFolder, kNpmGlobalFolder},
    .files = {{.label = kConfig,
               .path = kilo_config_path,
               .owned = {{"provider", "korvel"},
                         {"model"},
                         {"small_model"},
                         {"agent", "ask", "model"},
                         {"agent", "code", "model"},
                         {"agent", "debug", "model"},
                         {"agent", "orchestrator", "model"},
                         {"agent", "plan", "model"}},
               .containers = {{"provider"}},
               .secrets = {{"provider", kProviderId, "options", "apiKey"}}},
              {.label = kModelState,
               .path = kilo_model_state_path,
               .owned = {{"model", "ask"},
                         {"model", "code"},
                         {"model", "debug"},
                         {"model", "orchestrator"},
                         {"model", "plan"}},
               .containers = {{"model"}}}},
    .plan_configure = plan_kilo,
    .state = kilo_state,
    // The Kilo CLI reads the same kilo.jsonc; without it the extension's check is the key's.
    .check_arguments = [](const std::string& prompt) -> std::vector<std::string> { return {"run", prompt}; },
    .check_program = "kilo",
};

}  // namespace korvel
