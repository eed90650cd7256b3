#include "actions/status.hpp"

#include <future>
#include <set>
#include <string>

#include "base/text.hpp"
#include "clients/registry.hpp"
#include "clients/run_command.hpp"
#include "clients/vscode.hpp"
#include "platform/process.hpp"

namespace korvel {

namespace {

// Installed when one of the program's names runs "--version" and exits with 0, and what it
// printed is the client's own when the client can tell.
bool probe_program(const Client& client) {
  for (const auto& name : platform::program_names(client.program)) {
    auto ran = run_command(name, {"--version"}, 20, client.program_folders);
    if (!ran || ran->signal || ran->exit_code != 0) continue;
    if (!client.own_version || client.own_version(utf8_lossy(ran->out + ran->err))) return true;
  }
  return false;
}

bool uses_extensions() {
  for (const Client* client : all_clients()) {
    if (client->program.empty() && client->installer == Installer::VsCodeExtension) return true;
  }
  return false;
}

}  // namespace

std::vector<ToolStatus> tool_statuses() {
  // Every probe only waits on its own child, so they all start at once: the slowest one, not
  // their sum, decides how long the cards wait. Each keeps its time-out and kills its group.
  const auto clients = all_clients();
  std::vector<std::future<ClientState>> states;
  std::vector<std::future<bool>> programs(clients.size());
  for (std::size_t i = 0; i < clients.size(); ++i) {
    const Client* client = clients[i];
    states.push_back(std::async(std::launch::async, [client] { return client->state(); }));
    if (!client->program.empty()) {
      programs[i] = std::async(std::launch::async, [client] { return probe_program(*client); });
    }
  }
  std::set<std::string> extensions;
  if (uses_extensions()) extensions = installed_extensions();

  std::vector<ToolStatus> rows;
  for (std::size_t i = 0; i < clients.size(); ++i) {
    const Client& client = *clients[i];
    bool installed = true;
    if (programs[i].valid()) {
      installed = programs[i].get();
    } else if (client.installer == Installer::VsCodeExtension) {
      installed = has_extension(extensions, client.package);
    }
    ClientState state = states[i].get();
    rows.push_back({.id = std::string(client.id),
                    .label = std::string(client.label),
                    .installed = installed,
                    .configured = state.configured,
                    .config_path = std::move(state.config_path),
                    .can_restore = state.can_restore,
                    .manual = client.manual,
                    .detail = std::string(client.detail),
                    .model = std::move(state.model),
                    .base_url = std::move(state.base_url)});
  }
  return rows;
}

}  // namespace korvel
