#pragma once
// Keeps Codex connected while the user wants it: every 20 seconds the Korvel block is put back
// if it was removed, and the model cache is kept patched while it is there.

namespace korvel {

void watchdog_pass();
// Starts the endless loop on a detached thread; throws std::system_error if it cannot.
void start_codex_watchdog();

}  // namespace korvel
