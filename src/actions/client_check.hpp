#pragma once
// "Does it work?": the key check first, then the client's own program once, with a one-line
// prompt, the model the connector wrote and the user's own environment.
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "clients/records.hpp"

namespace korvel {

inline constexpr int kClientCheckSeconds = 120;
inline constexpr std::string_view kCheckPrompt = "Reply with the single word: ready";

struct ClientCheck {
  std::string tool{};
  bool ok = false;
  long long seconds = 0;
  // answered, refused, unreachable, timeout, failed, no_answer, not_configured, not_installed,
  // key_only (a client without a program of its own: the key check alone)
  std::string reason{};
  std::string text{};  // the program's last ten lines, every known key masked
};

// `given`: the key to check with (blank: the saved one); `model`: Copilot CLI's, whose settings
// live in the user's shell (blank: the saved one).
[[nodiscard]] Result<ClientCheck> check_client(std::string_view tool, std::string_view given,
                                               std::string_view model = {});
// The same with the key check at another gateway address (a test's loopback one).
[[nodiscard]] Result<ClientCheck> check_client_at(std::string_view base_url, std::string_view tool,
                                                  std::string_view given, std::string_view model);

// {"tool", "ok", "seconds", "reason", "text"}
[[nodiscard]] ordered_json to_json(const ClientCheck& check);

}  // namespace korvel
