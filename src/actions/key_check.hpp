#pragma once
// Does Korvel take the key? One request for the gateway's model list answers it, long before a
// client would give up on a refused or unreachable gateway.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "clients/records.hpp"

namespace korvel {

inline constexpr int kKeyCheckSeconds = 10;

struct KeyCheck {
  bool ok = false;                // the gateway answered 200
  std::optional<int> status{};    // its HTTP status; nullopt when nothing answered
  std::vector<std::string> models{};  // the ids it lists, nothing else of its answer
  std::string reason{};           // why nothing answered (for the text only)
};

// GET <base_url>/models with the key as a bearer token.
[[nodiscard]] KeyCheck check_key_at(std::string_view base_url, std::string_view key);

// The key as given (trimmed and checked), or the saved one when it is blank, at the gateway.
[[nodiscard]] Result<KeyCheck> check_korvel_api_key(std::string_view given);

// The gateway answered, and said no to the key (401 or 403); any other failure is not the key's.
[[nodiscard]] inline bool key_refused(const KeyCheck& check) {
  return check.status && (*check.status == 401 || *check.status == 403);
}

// {"ok", "status", "models", "reason"}: reason only when nothing answered, else null.
[[nodiscard]] ordered_json to_json(const KeyCheck& check);

// "Korvel accepts the key (<n> models)", "Korvel refused the key (<status>): paste it again or
// create a new one", "Could not reach Korvel: <reason>".
[[nodiscard]] std::string key_check_text(const KeyCheck& check);

}  // namespace korvel
