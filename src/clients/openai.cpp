// "Other OpenAI apps": nothing to install and nothing written; configure says what to type
// into any OpenAI-compatible application.
#include "base/constants.hpp"
#include "clients/client.hpp"

namespace korvel {

namespace {

constexpr std::string_view kId = "openai";

// Nothing is written: the result only says what to type in.
Result<ConfigurePlan> configure_openai(const ClientSettings& settings) {
  const std::string base_url(gateway_base_url());
  return ConfigurePlan{.plan = {.action = "configure", .tool = std::string(kId)},
                       .detail = "Choose OpenAI Compatible in the client, use base URL " + base_url +
                                 ", model " + settings.model + ", and paste the Korvel key.",
                       .config_path = base_url,
                       .reports_backup = false};
}

ClientState openai_state() {
  return {.configured = false,
          .config_path = std::string(gateway_base_url()),
          .can_restore = false};
}

}  // namespace

extern const Client kOpenAiClient;
const Client kOpenAiClient{
    .id = kId,
    .label = "Other OpenAI apps",
    .detail = "Use the Korvel endpoint in any OpenAI-compatible client without changing global "
              "environment variables.",
    .manual = true,
    .installer = Installer::None,
    .plan_configure = configure_openai,
    .state = openai_state,
};

}  // namespace korvel
