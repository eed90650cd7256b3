#pragma once
// Constants shared by the whole product: gateway addresses, models, package identity.
#include <array>
#include <string_view>

namespace korvel {

inline constexpr std::string_view kPackageName = "korvel-connector";
inline constexpr std::string_view kVersion = KORVEL_VERSION;
inline constexpr std::string_view kAppId = "ai.korvel.Connector";

// Scheme and host of the gateway, no path, no trailing slash: the Anthropic-compatible address.
inline constexpr std::string_view kGatewayOrigin = KORVEL_GATEWAY_ORIGIN;
// The OpenAI-compatible address.
inline constexpr std::string_view kGatewayBaseUrlSuffix = "/v1";
[[nodiscard]] std::string_view gateway_base_url();
// The origin without its scheme, for texts that name the host.
[[nodiscard]] std::string_view gateway_host();

inline constexpr std::string_view kDefaultModel = "claude-sonnet-5";

struct ModelEntry {
  std::string_view slug;
  std::string_view display_name;
};

inline constexpr std::array<ModelEntry, 14> kModels{{
    {"claude-sonnet-4-6", "Claude Sonnet 4.6"},
    {"claude-opus-4-8", "Claude Opus 4.8"},
    {"claude-opus-4-7", "Claude Opus 4.7"},
    {"claude-opus-4-6", "Claude Opus 4.6"},
    {"claude-opus-4-5", "Claude Opus 4.5"},
    {"claude-sonnet-5", "Claude Sonnet 5"},
    {"claude-fable-5", "Claude Fable 5"},
    {"claude-sonnet-4-5", "Claude Sonnet 4.5"},
    {"claude-haiku-4-5", "Claude Haiku 4.5"},
    {"gpt-5-6-sol", "GPT-5.6 Sol"},
    {"gpt-5-6-terra", "GPT-5.6 Terra"},
    {"gpt-5-6-luna", "GPT-5.6 Luna"},
    {"gpt-5-5", "GPT-5.5"},
    {"gpt-5-4", "GPT-5.4"},
}};

}  // namespace korvel
