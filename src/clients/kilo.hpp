#pragma once
// Kilo Code: an OpenAI-compatible provider in kilo.jsonc and Kilo's remembered model choices.
#include <filesystem>
#include <string_view>

namespace korvel {

inline constexpr std::string_view kAgentModes[] = {"ask", "code", "debug", "orchestrator", "plan"};

// .config/kilo/kilo.jsonc and .local/state/kilo/model.json in the home folder.
[[nodiscard]] std::filesystem::path kilo_config_path();
[[nodiscard]] std::filesystem::path kilo_model_state_path();
[[nodiscard]] bool kilo_configured();

}  // namespace korvel
