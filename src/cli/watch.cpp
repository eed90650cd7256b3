#include "cli/watch.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include "actions/codex_watchdog.hpp"
#include "clients/known_keys.hpp"
#include "platform/console.hpp"

namespace korvel::cli {

namespace {

std::atomic<bool> g_stop{false};

void tell(const std::string& line) {
  std::fprintf(stderr, "watch: %s\n", line.c_str());
  std::fflush(stderr);
}

}  // namespace

int watch(int interval_seconds) {
  platform::stop_on_request(g_stop);
  // Read once: a service gets its key from its unit's environment, and it is never stored.
  const std::optional<std::string> key = api_key_from_environment();
  tell("keeping Codex connected, checking every " + std::to_string(interval_seconds) +
       (interval_seconds == 1 ? " second" : " seconds") + "; the key comes from " +
       (key ? std::string(kApiKeyVariable) : std::string("the saved key")));
  keep_codex_connected(g_stop, std::chrono::seconds(interval_seconds), key, tell);
  return 0;
}

}  // namespace korvel::cli
