#pragma once
// The connector's own memory: interface language, last Codex model, the window's model, the API key. Reads never
// fail: anything that cannot be read is absent.
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace korvel {

inline constexpr const char* kCredentialService = "com.korvel.connector";
inline constexpr const char* kCredentialAccount = "api-key";

[[nodiscard]] Status set_ui_language(std::string_view lang);
[[nodiscard]] std::optional<std::string> saved_ui_language();
[[nodiscard]] Status set_korvel_model(std::string_view model);
[[nodiscard]] std::optional<std::string> saved_korvel_model();
// The model the window last connected a client with; Codex's own stays in last-model.txt, so
// the watchdog never reconnects Codex with a model chosen for another client.
[[nodiscard]] Status remember_ui_model(std::string_view model);
[[nodiscard]] std::optional<std::string> saved_ui_model();
// The stored key; moves a legacy plain-text key file into the credential store.
[[nodiscard]] std::optional<std::string> saved_korvel_api_key();
// The same key, read only: a legacy key file stays where it is (previews write nothing).
[[nodiscard]] std::optional<std::string> peek_saved_api_key();
[[nodiscard]] Status store_api_key(std::string_view key);
void forget_api_key();
// For people asking about the key: the store's own answer, errors included (a store that
// cannot be reached is not a store without a key). Reads only.
[[nodiscard]] Result<std::optional<std::string>> read_saved_api_key();
// True when a saved key was removed.
[[nodiscard]] Result<bool> remove_saved_api_key();

}  // namespace korvel
