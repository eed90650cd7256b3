// Cline: installed by the connector, configured by hand. Its key lives in VS Code's encrypted
// storage, which the connector never writes; configure only says what to type in.
#include "base/constants.hpp"
#include "clients/client.hpp"

namespace korvel {

namespace {

constexpr std::string_view kId = "cline";
constexpr std::string_view kWhere = "VS Code encrypted storage";

// Nothing is written: the result only says what to type in.
Result<ConfigurePlan> configure_cline(const ClientSettings& settings) {
  return ConfigurePlan{.plan = {.action = "configure", .tool = std::string(kId)},
                       .detail = "Open Cline settings, choose OpenAI Compatible, use " +
                                 std::string(gateway_base_url()) + ", model " + settings.model +
                                 ", and paste the key from this app.",
                       .config_path = std::string(kWhere),
                       .reports_backup = false};
}

ClientState cline_state() {
  return {.configured = false, .config_path = std::string(kWhere), .can_restore = false};
}

}  // namespace

extern const Client kClineClient;
const Client kClineClient{
    .id = kId,
    .label = "Cline",
    .detail = "Install automatically; enter the key once in Cline encrypted storage.",
    .manual = true,
    .installer = Installer::VsCodeExtension,
    .package = "saoudrizwan.claude-dev",
    .plan_configure = configure_cline,
    .state = cline_state,
};

}  // namespace korvel
