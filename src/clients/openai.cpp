// "Other OpenAI apps": nothing to install and nothing written; configure says what to type
// into any OpenAI-compatible application.
#include "base/constants.hpp"
#include "clients/client.hpp"

namespace korvel {

namespace {

constexpr std::string_view kId = "openai";

Result<ToolActionResult> configure_openai(const ClientSettings& settings) {
  const std::string base_url(gateway_base_url());
  return ToolActionResult{.ok = true,
                          .tool = std::string(kId),
                          .detail = "Choose OpenAI Compatible in the client, use base URL " +
                                    base_url + ", model " + settings.model +
                                    ", and paste the Korvel key.",
                          .config_path = base_url,
                          .backup_path = std::nullopt};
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
    .configure = configure_openai,
    .state = openai_state,
};

}  // namespace korvel
