// pi, the coding agent: Korvel as a provider in its models.json (with the key, so that file is
// the user's alone) and as its default in settings.json, which pi rewrites when the user picks a
// model. Both are edited in their own text.
#include <cctype>

#include "base/constants.hpp"
#include "base/text.hpp"
#include "clients/client.hpp"
#include "clients/file_plans.hpp"
#include "clients/terminal_clients.hpp"
#include "clients/tool_files.hpp"
#include "formats/json_lookup.hpp"
#include "formats/lenient_json.hpp"

namespace korvel {

// Connects pi to Korvel through two files in one folder: models.json defines the provider and
// settings.json selects it. plan_pi turns the client settings into edits of both, and pi_state
// reads both back to tell whether Korvel is the provider in use. The kPiClient table ties these
// functions to the file descriptions, and plan_pi in turn takes its files from that table by
// position. agent_version tells the agent from another program of the same name.
extern const Client kPiClient;

namespace {

constexpr std::string_view kId = "pi";
// Names the file in the table and in pi_state's has_pristine call; the two must agree for
// can_restore to be about models.json.
constexpr std::string_view kModelsFile = "models";
constexpr std::string_view kSettings = "settings";
// The `owned` entry in kPiClient spells this id out as "korvel", so a change here has to be made
// there too.
constexpr std::string_view kProviderId = "korvel";

fs::path pi_folder() { return folder_from("PI_CODING_AGENT_DIR", fs::path(".pi") / "agent"); }
fs::path pi_models_path() { return pi_folder() / "models.json"; }
fs::path pi_settings_path() { return pi_folder() / "settings.json"; }

json provider(const ClientSettings& settings) {
  json models = json::array();
  for (const auto& entry : models_with(settings.model)) {
    models.push_back(json{{"id", entry.slug}, {"name", entry.name}});
  }
  return json{{"baseUrl", std::string(gateway_base_url())},
              {"api", "openai-completions"},
              {"apiKey", settings.api_key},
              {"models", std::move(models)}};
}

Result<ConfigurePlan> plan_pi(const ClientSettings& settings) {
  const std::string models_label = path_text(pi_models_path());
  const std::string settings_label = path_text(pi_settings_path());
  ConfigurePlan out{.plan = {.action = "configure", .tool = std::string(kId), .model = settings.model},
                    .detail = "pi configured",
                    .config_path = models_label};
  // The two files depend on each other: settings.json names a provider that only the models.json
  // entry defines, so one edit without the other would leave pi half connected.
  out.plan.all_or_nothing = true;
  out.plan.files.push_back(
      plan_text_edit(kId, kPiClient.files[0],
                     set_member({"providers", kProviderId}, provider(settings), models_label),
                     Holds::Secret));
  // Provider and model are separate members here, and the model is written bare, without the
  // "korvel/" prefix that OpenCode's single `model` member needs.
  out.plan.files.push_back(plan_text_edit(
      kId, kPiClient.files[1],
      edits_in_order({set_member({"defaultProvider"}, std::string(kProviderId), settings_label),
                      set_member({"defaultModel"}, settings.model, settings_label)}),
      Holds::Settings));
  return out;
}

ClientState pi_state() {
  ClientState state{.configured = false,
                    .config_path = path_text(pi_models_path()),
                    .can_restore = has_pristine(kId, kModelsFile)};
  auto settings = read_in_place_json(pi_settings_path());
  if (!settings) return state;
  // Filled in before the provider is checked, so the state reports pi's default model even when
  // another provider is chosen.
  state.model = string_at(find_path(*settings, {"defaultModel"}));
  auto chosen = string_at(find_path(*settings, {"defaultProvider"}));
  if (!chosen) return state;
  auto models = read_in_place_json(pi_models_path());
  if (!models) return state;
  // Looks up the chosen provider, not Korvel's, so a user of another provider sees that one's
  // address with `configured` false.
  state.base_url = string_at(find_path(*models, {"providers", *chosen, "baseUrl"}));
  // Both must match: a korvel entry whose baseUrl was changed, or is missing, does not count as
  // configured.
  state.configured = *chosen == kProviderId && state.base_url == gateway_base_url();
  return state;
}

// Debian's unrelated `pi` (digits of π) answers --version too, with "pi (CLN 1.3.6)": the
// agent prints a bare version number.
bool agent_version(std::string_view output) {
  // Only the first line counts; without a line break, find returns npos and substr takes the whole
  // output.
  std::string line = trim(output.substr(0, output.find('\n')));
  if (line.starts_with('v')) line.erase(0, 1);
  // "pi (CLN 1.3.6)" ends here at its 'p', while "v0.50.1" has lost its 'v' and goes on as
  // "0.50.1".
  if (line.empty() || !std::isdigit(static_cast<unsigned char>(line.front()))) return false;
  bool dot = false;
  // Letters, '-' and '+' let a pre-release such as "0.50.1-beta.2" pass. A space or bracket fails
  // at once, and a lone "7" fails at the end for want of a dot.
  for (char c : line) {
    if (c == '.') {
      dot = true;
    } else if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '+') {
      return false;
    }
  }
  return dot;
}

}  // namespace

// The order of `files` is part of the contract with plan_pi: index 0 must stay models.json, which
// gets the key, and index 1 settings.json. `owned` names the same members that plan_pi sets, so a
// new edit there needs its entry here.
const Client kPiClient{
    .id = kId,
    .label = "pi",
    .detail = "Installs the pi coding agent and adds Korvel to its providers.",
    .installer = Installer::Npm,
    .package = "@mariozechner/pi-coding-agent",
    .program = "pi",
    .program_folders = {kNpmAppDataFolder, kUserBinFolder, kNpmGlobalFolder},
    .own_version = agent_version,
    .files = {{.label = kModelsFile,
               .path = pi_models_path,
               .owned = {{"providers", "korvel"}},
               .containers = {{"providers"}},
               .in_place = true,
               .secrets = {{"providers", kProviderId, "apiKey"}}},
              {.label = kSettings,
               .path = pi_settings_path,
               .owned = {{"defaultProvider"}, {"defaultModel"}},
               .in_place = true}},
    .plan_configure = plan_pi,
    .state = pi_state,
    .check_arguments = [](const std::string& prompt) -> std::vector<std::string> { return {"-p", prompt}; },
};

}  // namespace korvel
