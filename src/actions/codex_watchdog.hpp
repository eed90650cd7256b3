#pragma once
// Keeps Codex connected while the user wants it: every 20 seconds the Korvel block is put back
// if it was removed, and the model cache is kept patched while it is there.

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace korvel {

// What one pass did, for `watch` to tell.
struct WatchdogReport {
  enum class Outcome {
    Idle,       // Codex is not meant to be connected
    Connected,  // it still is
    Repaired,   // the block was gone and is back (detail: the file)
    Failed,     // detail: why, never the key
  };
  Outcome outcome = Outcome::Idle;
  std::string detail{};
};

// `key` stands in for the saved key (a headless machine may have no keyring); it is never
// written anywhere but into Codex's own file.
WatchdogReport watchdog_pass(const std::optional<std::string>& key = std::nullopt);

// Passes every `interval` until `stop` is set, telling `tell` what a person watching wants to
// know: a repair, a failure when it starts or its reason changes, and its end.
void keep_codex_connected(const std::atomic<bool>& stop, std::chrono::seconds interval,
                          const std::optional<std::string>& key,
                          const std::function<void(const std::string&)>& tell);

enum class FirstPass {
  Now,
  // After release_codex_watchdog(), or one interval at the latest: the window lets its page
  // load before the watchdog takes the write lock and the keyring.
  WhenReleased,
};

// Starts the endless loop on a detached thread; throws std::system_error if it cannot.
void start_codex_watchdog(FirstPass first = FirstPass::Now);
void release_codex_watchdog();

}  // namespace korvel
