// OpenCode: Korvel as a provider in opencode.json, and the key in OpenCode's own credential
// file (auth.json, which its login command writes), so the config people keep in dotfiles
// repositories never holds it. Both files are edited in their own text.
#include "base/constants.hpp"
#include "base/text.hpp"
#include "clients/client.hpp"
#include "clients/file_plans.hpp"
#include "clients/terminal_clients.hpp"
#include "clients/tool_files.hpp"
#include "formats/json_lookup.hpp"
#include "formats/lenient_json.hpp"
#include "platform/files.hpp"

namespace korvel {

extern const Client kOpenCodeClient;

namespace {

constexpr std::string_view kId = "opencode";
constexpr std::string_view kConfig = "config";
constexpr std::string_view kAuth = "auth";
constexpr std::string_view kProviderId = "korvel";

fs::path config_folder() { return config_home() / "opencode"; }

// opencode.json, or opencode.jsonc when only that one exists.
fs::path opencode_config_path() {
  const fs::path json_file = config_folder() / "opencode.json";
  const fs::path jsonc_file = config_folder() / "opencode.jsonc";
  if (!platform::path_exists(json_file) && platform::path_exists(jsonc_file)) return jsonc_file;
  return json_file;
}

fs::path opencode_auth_path() { return data_home() / "opencode" / "auth.json"; }

json provider(const std::string& model) {
  // OpenCode sends nothing for a provider without its models.
  json models = json::object();
  for (const auto& entry : models_with(model)) models[entry.slug] = json{{"name", entry.name}};
  return json{{"name", "Korvel"},
              {"npm", "@ai-sdk/openai-compatible"},
              {"options", json{{"baseURL", std::string(gateway_base_url())}}},
              {"models", std::move(models)}};
}

Result<ConfigurePlan> plan_opencode(const ClientSettings& settings) {
  const fs::path config = opencode_config_path();
  const std::string config_label = path_text(config);
  const std::string auth_label = path_text(opencode_auth_path());
  ConfigurePlan out{.plan = {.action = "configure", .tool = std::string(kId), .model = settings.model},
                    .detail = "OpenCode configured",
                    .config_path = config_label};
  out.plan.all_or_nothing = true;
  out.plan.files.push_back(plan_text_edit(
      kId, kOpenCodeClient.files[0],
      edits_in_order({set_member({"provider", kProviderId}, provider(settings.model), config_label),
                      set_member({"model"}, std::string(kProviderId) + "/" + settings.model,
                                 config_label)}),
      Holds::Settings));
  out.plan.files.push_back(plan_text_edit(
      kId, kOpenCodeClient.files[1],
      set_member({kProviderId}, json{{"type", "api"}, {"key", settings.api_key}}, auth_label),
      Holds::Secret));
  return out;
}

ClientState opencode_state() {
  ClientState state{.configured = false,
                    .config_path = path_text(opencode_config_path()),
                    .can_restore = has_pristine(kId, kConfig)};
  auto config = read_in_place_json(opencode_config_path());
  if (!config) return state;
  auto model = string_at(find_path(*config, {"model"}));
  const bool ours = string_equals(find_path(*config, {"provider", kProviderId, "options", "baseURL"}),
                                  gateway_base_url()) &&
                    model && model->starts_with("korvel/") && model->size() > 7;
  if (ours) {
    auto auth = read_in_place_json(opencode_auth_path());
    state.configured = auth && non_blank_string(find_path(*auth, {kProviderId, "key"}));
  }
  read_provider_model(*config, state);
  return state;
}

}  // namespace

const Client kOpenCodeClient{
    .id = kId,
    .label = "OpenCode",
    .detail = "Installs OpenCode and adds Korvel as its provider; the key goes to OpenCode's own "
              "credential file.",
    .installer = Installer::Npm,
    .package = "opencode-ai",
    // Its install script links the native binary; npm 12 skips scripts unless allowed.
    .npm_flags = {"--allow-scripts=opencode-ai"},
    .program = "opencode",
    .program_folders = {kNpmAppDataFolder, kUserBinFolder, kNpmGlobalFolder},
    .files = {{.label = kConfig,
               .path = opencode_config_path,
               .owned = {{"provider", "korvel"}, {"model"}},
               .containers = {{"provider"}},
               .in_place = true},
              {.label = kAuth,
               .path = opencode_auth_path,
               .owned = {{"korvel"}},
               .in_place = true,
               .credentials = true,
               .secrets = {{kProviderId, "key"}}}},
    .plan_configure = plan_opencode,
    .state = opencode_state,
};

}  // namespace korvel
