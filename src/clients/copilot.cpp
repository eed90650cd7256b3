// GitHub Copilot CLI: installed by the connector, configured by hand. It takes a provider only
// from its environment, so configure writes nothing and says which lines go into the user's
// shell profile; the key is never in that text.
#include "base/constants.hpp"
#include "clients/client.hpp"
#include "platform/environment.hpp"

namespace korvel {

namespace {

constexpr std::string_view kId = "copilot";
constexpr std::string_view kWhere = "shell environment";

Result<ConfigurePlan> configure_copilot(const ClientSettings& settings) {
  const std::string lines = platform::profile_line("COPILOT_PROVIDER_BASE_URL", gateway_base_url()) +
                            "\n" + platform::profile_line("COPILOT_MODEL", settings.model) + "\n" +
                            platform::profile_line("COPILOT_PROVIDER_API_KEY", "<your key>");
  return ConfigurePlan{.plan = {.action = "configure", .tool = std::string(kId)},
                       .detail = "Add to your shell profile: " + lines,
                       .config_path = std::string(kWhere),
                       .reports_backup = false};
}

ClientState copilot_state() {
  return {.configured = false, .config_path = std::string(kWhere), .can_restore = false};
}

}  // namespace

extern const Client kCopilotClient;
const Client kCopilotClient{
    .id = kId,
    .label = "GitHub Copilot CLI",
    .detail = "Installs Copilot CLI; it takes Korvel from three environment variables.",
    .manual = true,
    .installer = Installer::Npm,
    .package = "@github/copilot",
    .program = "copilot",
    .program_folders = {kNpmAppDataFolder, kUserBinFolder, kNpmGlobalFolder},
    .plan_configure = configure_copilot,
    .state = copilot_state,
    // Its tools need no approval and it asks nothing: the prompt's one turn ends by itself.
    .check_arguments = [](const std::string& prompt) -> std::vector<std::string> {
      return {"-p", prompt, "--allow-all-tools", "--no-auto-update", "--no-ask-user"};
    },
    .check_environment = [](const std::string& key, const std::string& model) {
      return std::vector<std::pair<std::string, std::string>>{
          {"COPILOT_PROVIDER_BASE_URL", std::string(gateway_base_url())},
          {"COPILOT_PROVIDER_API_KEY", key},
          {"COPILOT_MODEL", model}};
    },
};

}  // namespace korvel
