#pragma once
// `connect CLIENT` and `codex connect`: the preview first, then the action held to what the
// preview saw, then a result that names the model and every file changed.
#include <string>

#include "cli/subcommands.hpp"

namespace korvel::cli {

int connect(const Options& options);
// "Installing Claude Code with npm…", as the window says it.
[[nodiscard]] std::string install_step(const Client& client);
// Codex's own connect, with the gateway address given.
int codex_connect(const Options& options, const std::string& url);
// `codex preview`: the block connect writes, key masked.
int codex_preview_block(const Options& options, const std::string& url);

}  // namespace korvel::cli
