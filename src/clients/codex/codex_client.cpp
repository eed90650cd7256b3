// Codex in the registry: installed with npm and probed like Claude Code; connected, restored
// and reported through its own commands (codex.hpp), so configure and restore do not take it.
#include "clients/client.hpp"
#include "clients/codex/codex.hpp"

namespace korvel {

namespace {

ClientState codex_state() {
  CodexStatus status = codex_get_status();
  return {.configured = status.connected,
          .config_path = status.config_path,
          .can_restore = status.can_restore};
}

}  // namespace

extern const Client kCodexClient;
const Client kCodexClient{
    .id = "codex",
    .label = "Codex",
    .detail = "Managed provider, full model catalog, and pristine rollback.",
    .own_commands = true,
    .installer = Installer::Npm,
    .package = "@openai/codex",
    .program = "codex",
    .state = codex_state,
};

}  // namespace korvel
