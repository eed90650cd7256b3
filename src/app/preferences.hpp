#pragma once
// The connector's own memory: interface language, last Codex model, the API key.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/error.hpp"

namespace korvel {

// ".tolvarine" in the home folder. Never created on its own.
std::filesystem::path data_dir();

inline constexpr const char* kCredentialService = "com.korvel.connector";
inline constexpr const char* kCredentialAccount = "api-key";

Status set_ui_language(std::string_view lang);
std::optional<std::string> saved_ui_language();
std::optional<std::string> saved_korvel_model();
// The stored key; moves a legacy plain-text key file into the credential store.
std::optional<std::string> saved_korvel_api_key();
Status store_api_key(std::string_view key);
void forget_api_key();

}  // namespace korvel
