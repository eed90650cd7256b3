#pragma once
// "Does it work?": the key check first, then the client's own program once, with a one-line
// prompt, the model the connector wrote and the user's own environment.
#include <optional>
#include <string>
#include <string_view>

#include "actions/key_check.hpp"
#include "base/error.hpp"
#include "clients/client.hpp"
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
  // The program's last ten lines, or why it did not start; every known key masked. Empty when
  // it did not run or said nothing.
  std::string text{};
  KeyCheck key{};  // the key check that came first
};

// `given`: the key to check with (blank: the saved one); `model`: Copilot CLI's, whose settings
// live in the user's shell (blank: the saved one).
[[nodiscard]] Result<ClientCheck> check_client(std::string_view tool, std::string_view given,
                                               std::string_view model = {});
// The same with the key check at another gateway address (a test's loopback one).
[[nodiscard]] Result<ClientCheck> check_client_at(std::string_view base_url, std::string_view tool,
                                                  std::string_view given, std::string_view model);

// Whether a card offers a check: a connected client, or one set up by hand (in the user's shell,
// or inside VS Code) once it is installed.
[[nodiscard]] bool can_check(const Client& client, bool installed, bool configured);

// {"tool", "ok", "seconds", "reason", "text", "key"}: `key` is the key check's own answer.
[[nodiscard]] ordered_json to_json(const ClientCheck& check);

}  // namespace korvel
