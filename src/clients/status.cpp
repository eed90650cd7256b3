#include "clients/status.hpp"

#include <set>
#include <string>

#include "clients/registry.hpp"
#include "clients/run_command.hpp"
#include "clients/vscode.hpp"
#include "platform/process.hpp"

namespace korvel {

namespace {

// Installed when one of the program's names runs "--version" and exits with 0.
bool probe_program(std::string_view program) {
  for (const auto& name : platform::program_names(program)) {
    auto ran = run_command(name, {"--version"}, 20);
    if (ran && !ran->signal && ran->exit_code == 0) return true;
  }
  return false;
}

}  // namespace

std::vector<ToolStatus> tool_statuses() {
  // The clients' files first (Codex's status among them), then the programs: the extension
  // list, then each client's probe in catalog order.
  std::vector<ClientState> states;
  for (const Client* client : all_clients()) states.push_back(client->state());
  const std::set<std::string> extensions = installed_extensions();

  std::vector<ToolStatus> rows;
  for (std::size_t i = 0; i < all_clients().size(); ++i) {
    const Client& client = *all_clients()[i];
    bool installed = true;
    if (!client.program.empty()) {
      installed = probe_program(client.program);
    } else if (client.installer == Installer::VsCodeExtension) {
      installed = has_extension(extensions, client.package);
    }
    rows.push_back({.id = std::string(client.id),
                    .label = std::string(client.label),
                    .installed = installed,
                    .configured = states[i].configured,
                    .config_path = std::move(states[i].config_path),
                    .can_restore = states[i].can_restore,
                    .manual = client.manual,
                    .detail = std::string(client.detail),
                    .model = std::move(states[i].model),
                    .base_url = std::move(states[i].base_url)});
  }
  return rows;
}

}  // namespace korvel
