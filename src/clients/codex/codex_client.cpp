// Codex in the registry: installed with npm and probed like Claude Code; connected, restored
// and reported through its own commands (codex.hpp), so configure and restore do not take it.
// Its files keep their copies in codex-backups/, and history puts them back like any client's.
#include "clients/client.hpp"
#include "clients/codex/codex.hpp"
#include "clients/codex/codex_paths.hpp"
#include "clients/codex/config_block.hpp"
#include "store/data_files.hpp"
#include "store/files.hpp"

namespace korvel {

namespace {

ClientState codex_state() {
  CodexStatus status = codex_get_status();
  ClientState state{.configured = status.connected,
                    .config_path = status.config_path,
                    .can_restore = status.can_restore,
                    .model = std::move(status.model),
                    .base_url = std::move(status.base_url)};
  if (!status.connected) {
    if (auto text = read_text_file(codex_config_path())) {
      auto named = read_codex_file_settings(*text);
      state.model = std::move(named.model);
      state.base_url = std::move(named.base_url);
    }
  }
  return state;
}

}  // namespace

extern const Client kCodexClient;
const Client kCodexClient{
    .id = kCodexId,
    .label = "Codex",
    .detail = "Managed provider, full model catalog, and pristine rollback.",
    .own_commands = true,
    .installer = Installer::Npm,
    .package = "@openai/codex",
    .program = "codex",
    .program_folders = {kNpmAppDataFolder, kUserBinFolder, kNpmGlobalFolder, kVoltaFolder},
    .files = {{.label = "config",
               .path = codex_config_path,
               .kind = ContentKind::Toml,
               .own_policy = codex_config_policy,
               .read_secrets = codex_secret_values},
              {.label = "models-cache",
               .path = codex_models_cache_path,
               .kind = ContentKind::CompactJson,
               .own_policy = models_cache_policy,
               .key_free = true}},
    .state = codex_state,
    .after_version_restore = follow_restored_codex_config,
    // exec asks for no approval; a read-only sandbox keeps the turn from writing anything.
    .check_arguments = [](const std::string& prompt) -> std::vector<std::string> {
      return {"exec", "--skip-git-repo-check", "--sandbox", "read-only", "--color", "never", prompt};
    },
};

}  // namespace korvel
