#pragma once
// Keeps Codex connected while the user wants it: every 20 seconds the Korvel block is put back
// if it was removed, and the model cache is kept patched while it is there.

#include <optional>
#include <string>

namespace korvel {

// `key` stands in for the saved key (a headless machine may have no keyring); it is never
// written anywhere but into Codex's own file.
void watchdog_pass(const std::optional<std::string>& key = std::nullopt);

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
