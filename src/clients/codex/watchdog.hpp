#pragma once
// Keeps Codex connected while the user wants it: every 20 seconds the Korvel block is put back
// if it was removed, and the model cache is kept patched while it is there.

#include <optional>
#include <string>

namespace korvel {

// `key` stands in for the saved key (a headless machine may have no keyring); it is never
// written anywhere but into Codex's own file.
void watchdog_pass(const std::optional<std::string>& key = std::nullopt);
// Starts the endless loop on a detached thread; throws std::system_error if it cannot.
void start_codex_watchdog();

}  // namespace korvel
