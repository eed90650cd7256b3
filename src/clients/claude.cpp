/*
 * Points Claude Code at the gateway through its user settings file, and tells from that file
 * whether it still does. plan_claude returns a plan with one JSON edit; claude_state and
 * claude_configured read the file afresh on each call and judge it with points_at_gateway.
 * kClaudeClient ties these together, and its owned members have to match what the edit sets, since
 * a restore that keeps later changes takes back only those.
 */
#include "clients/claude.hpp"

#include "base/constants.hpp"
#include "base/text.hpp"
#include "clients/client.hpp"
#include "clients/file_plans.hpp"
#include "clients/tool_files.hpp"
#include "formats/json_lookup.hpp"
#include "formats/lenient_json.hpp"
#include "platform/environment.hpp"

namespace korvel {

// Declared ahead because plan_claude uses its files before the definition below. The extern also
// gives the const object external linkage, so other files can refer to it.
extern const Client kClaudeClient;

namespace {

constexpr std::string_view kId = "claude";
// Both the file's label in the row below and the name has_pristine is asked for; the two have to
// stay the same.
constexpr std::string_view kSettings = "settings";

Result<ConfigurePlan> plan_claude(const ClientSettings& settings) {
  // Captures settings by value, so the edit does not depend on the caller's reference outliving
  // this call.
  auto point_at_gateway = [settings](json& document) -> Status {
    // An env that cannot be had as an object ends the edit with that error, before any of the four
    // members is set.
    auto env = object_member(document, "env");
    if (!env) return std::unexpected(env.error());
    (**env)["ANTHROPIC_BASE_URL"] = std::string(kGatewayOrigin);
    (**env)["ANTHROPIC_AUTH_TOKEN"] = settings.api_key;
    (**env)["CLAUDE_CODE_ENABLE_GATEWAY_MODEL_DISCOVERY"] = "1";
    document["model"] = settings.model;
    return {};
  };
  ConfigurePlan out{.plan = {.action = "configure", .tool = std::string(kId), .model = settings.model},
                    .detail = "Claude Code configured",
                    .config_path = path_text(claude_settings_path())};
  out.plan.files.push_back(
      plan_json_edit(kId, kClaudeClient.files[0], point_at_gateway, Holds::Secret));
  return out;
}

// The address and the discovery flag must match exactly, but any non-blank token and model will
// do, so a changed key or model still counts as connected.
bool points_at_gateway(const json& settings) {
  return string_equals(find_path(settings, {"env", "ANTHROPIC_BASE_URL"}), kGatewayOrigin) &&
         non_blank_string(find_path(settings, {"env", "ANTHROPIC_AUTH_TOKEN"})) &&
         string_equals(find_path(settings, {"env", "CLAUDE_CODE_ENABLE_GATEWAY_MODEL_DISCOVERY"}),
                       "1") &&
         non_blank_string(find_path(settings, {"model"}));
}

ClientState claude_state() {
  ClientState state{.configured = false,
                    .config_path = path_text(claude_settings_path()),
                    .can_restore = has_pristine(kId, kSettings)};
  auto settings = read_lenient_json(claude_settings_path());
  // A file that cannot be read counts as not configured, yet can_restore is already filled in from
  // the kept copy.
  if (!settings) return state;
  state.configured = points_at_gateway(*settings);
  state.model = string_at(find_path(*settings, {"model"}));
  state.base_url = string_at(find_path(*settings, {"env", "ANTHROPIC_BASE_URL"}));
  return state;
}

}  // namespace

fs::path claude_settings_path() { return platform::home_dir() / ".claude" / "settings.json"; }

bool claude_configured() {
  auto settings = read_lenient_json(claude_settings_path());
  return settings && points_at_gateway(*settings);
}

// plan_claude takes files[0], so the settings file has to stay first. Its path is a function, so
// the home folder is looked up when asked for and not while this object is initialized.
const Client kClaudeClient{
    .id = kId,
    .label = "Claude Code",
    .detail = "Anthropic-compatible route with preserved Claude settings.",
    .installer = Installer::Npm,
    .package = "@anthropic-ai/claude-code",
    // npm 12 skips install scripts unless allowed, and without its script the launcher only
    // says that its native binary is missing; older npm accepts the flag and ignores it.
    .npm_flags = {"--allow-scripts=@anthropic-ai/claude-code"},
    .program = "claude",
    .program_folders = {kNpmAppDataFolder, kUserBinFolder, kNpmGlobalFolder},
    .files = {{.label = kSettings,
               .path = claude_settings_path,
               .owned = {{"env", "ANTHROPIC_BASE_URL"},
                         {"env", "ANTHROPIC_AUTH_TOKEN"},
                         {"env", "CLAUDE_CODE_ENABLE_GATEWAY_MODEL_DISCOVERY"},
                         {"model"}},
               .containers = {{"env"}},
               .secrets = {{"env", "ANTHROPIC_AUTH_TOKEN"}}}},
    .plan_configure = plan_claude,
    .state = claude_state,
    .check_arguments = [](const std::string& prompt) -> std::vector<std::string> { return {"-p", prompt}; },
};

}  // namespace korvel
