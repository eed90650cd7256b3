#pragma once
// `watch`: keeps Codex connected until SIGTERM or SIGINT, telling standard error (the journal
// under systemd) each thing worth telling.
namespace korvel::cli {

int watch(int interval_seconds);

}  // namespace korvel::cli
