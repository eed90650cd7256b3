#include "actions/status.hpp"

#include <algorithm>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "actions/client_check.hpp"
#include "actions/probe_cache.hpp"
#include "base/text.hpp"
#include "clients/program_key.hpp"
#include "clients/registry.hpp"
#include "clients/vscode.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "store/data_files.hpp"

namespace korvel {

namespace {

constexpr int kVersionSeconds = 20;
// Longer output is no version line, and is probed again rather than kept.
constexpr std::size_t kMaxKeptOutput = 64 * 1024;
constexpr std::string_view kExtensionProbe = "vscode-extensions";

bool any_found(const std::vector<FoundCandidate>& candidates) {
  return std::ranges::any_of(candidates, [](const FoundCandidate& c) { return c.found.has_value(); });
}

// One program that the status starts: a client's "--version", or the extension list.
struct Probe {
  std::string name;                // its entry in the cache
  std::vector<std::string> programs;
  std::span<const ProgramFolder> folders;
  std::vector<std::vector<FoundCandidate>> candidates;  // per program, in order
  ProgramKey key;
  bool found() const { return std::ranges::any_of(candidates, any_found); }
};

// The extension list also depends on the extensions folder; without one (portable or custom
// folders) it is never kept.
void add_extension_key(ProgramKey& key) {
  if (!key.lines) return;
  const auto dir = vscode_extensions_dir();
  auto folder = platform::file_stamp(dir);
  if (!folder || !folder->folder) {
    key.lines.reset();
    return;
  }
  key.lines->push_back("extensions " + stamp_line(folder));
  key.lines->push_back("extensions.json " + stamp_line(platform::file_stamp(dir / "extensions.json")));
}

Probe make_probe(std::string name, std::vector<std::string> programs, std::span<const ProgramFolder> folders) {
  Probe probe{.name = std::move(name), .programs = std::move(programs), .folders = folders, .candidates = {}, .key = {}};
  for (const auto& program : probe.programs) probe.candidates.push_back(find_candidates(program, folders));
  probe.key = program_key(probe.candidates);
  if (probe.name == kExtensionProbe) add_extension_key(probe.key);
  return probe;
}

// What a probe found out, and whether it may be kept.
struct Answer {
  nlohmann::json kept;  // outputs of a version probe, ids of the extension list
  bool keep = false;
};

// Every program name's "--version", in turn, until one exits with 0 and prints what the client
// recognises as its own; each output of a run that exited with 0 is kept.
Answer run_version_probe(const Probe& probe, const Client& client) {
  Answer answer{.kept = nlohmann::json::array(), .keep = true};
  std::size_t kept_bytes = 0;
  for (std::size_t i = 0; i < probe.programs.size(); ++i) {
    if (!any_found(probe.candidates[i])) continue;
    auto ran = run_found(probe.programs[i], probe.candidates[i], {"--version"}, kVersionSeconds);
    if (!ran || ran->signal || ran->exit_code != 0) {
      answer.keep = false;
      continue;
    }
    std::string output = utf8_lossy(ran->out + ran->err);
    kept_bytes += output.size();
    const bool own = !client.own_version || client.own_version(output);
    answer.kept.push_back(std::move(output));
    if (own) break;
  }
  if (kept_bytes > kMaxKeptOutput) answer.keep = false;
  return answer;
}

bool installed_from(const nlohmann::json& outputs, const Client& client) {
  for (const auto& output : outputs) {
    if (!output.is_string()) return false;
    if (!client.own_version || client.own_version(output.get<std::string>())) return true;
  }
  return false;
}

Answer run_extension_probe(const Probe& probe) {
  auto ran = run_found(probe.programs[0], probe.candidates[0], {"--list-extensions"}, kListExtensionsSeconds);
  if (!ran || ran->signal || ran->exit_code != 0) return {.kept = nlohmann::json::array(), .keep = false};
  auto ids = extension_ids(ran->out);
  return {.kept = nlohmann::json(std::vector<std::string>(ids.begin(), ids.end())), .keep = true};
}

bool uses_extensions() {
  for (const Client* client : all_clients()) {
    if (client->program.empty() && client->installer == Installer::VsCodeExtension) return true;
  }
  return false;
}

// A file that two programs resolve to picks what it runs by the name it was started under, as
// version managers' shims do: what it answers is not the file's to key.
void forget_shared_files(std::vector<Probe*>& probes) {
  std::map<std::filesystem::path, int> uses;
  for (const Probe* probe : probes) {
    if (!probe->key.runs.empty()) ++uses[probe->key.runs];
  }
  for (Probe* probe : probes) {
    if (!probe->key.runs.empty() && uses[probe->key.runs] > 1) probe->key.lines.reset();
  }
}

// Keeps what a run found out when it may be kept and the files it depends on are still those
// it ran (one may have been replaced meanwhile); otherwise forgets the kept answer.
void remember(ProbeCache& cache, std::mutex& mutex, const Probe& probe, const Answer& answer) {
  bool keep = answer.keep && probe.key.lines;
  if (keep) {
    const Probe again = make_probe(probe.name, probe.programs, probe.folders);
    keep = again.key.lines == probe.key.lines;
  }
  std::lock_guard hold(mutex);
  if (keep) {
    cache.put(probe.name, *probe.key.lines, answer.kept);
  } else {
    cache.drop(probe.name);
  }
}

}  // namespace

std::vector<ToolStatus> tool_statuses(bool fresh) {
  const auto clients = all_clients();
  ProbeCache cache = ProbeCache::load();
  std::mutex cache_mutex;

  std::vector<std::optional<Probe>> version_probes(clients.size());
  std::optional<Probe> extension_probe;
  std::vector<Probe*> probes;
  for (std::size_t i = 0; i < clients.size(); ++i) {
    if (clients[i]->program.empty()) continue;
    version_probes[i] = make_probe(std::string(clients[i]->id), platform::program_names(clients[i]->program),
                                   clients[i]->program_folders);
    probes.push_back(&*version_probes[i]);
  }
  if (uses_extensions()) {
    extension_probe = make_probe(std::string(kExtensionProbe), {std::string(kVsCodeLauncher)}, kVsCodeLauncherFolders);
    probes.push_back(&*extension_probe);
  }
  forget_shared_files(probes);

  // The kept answer when the probe's files are unchanged; nothing to start when no program is
  // there; else every run starts at once, so the slowest probe, not their sum, decides how long
  // the cards wait. Each keeps its time-out and kills its group.
  auto answer_of = [&](const Probe& probe, auto run) -> std::shared_future<nlohmann::json> {
    std::optional<nlohmann::json> kept;
    if (!fresh && probe.key.lines) {
      std::lock_guard hold(cache_mutex);  // runs already started may be keeping their answers
      if (const auto* answer = cache.find(probe.name, *probe.key.lines)) kept = *answer;
    }
    // A program no longer found leaves its entry: its key cannot match while it is gone.
    if (kept || !probe.found()) {
      std::promise<nlohmann::json> ready;
      ready.set_value(kept ? std::move(*kept) : nlohmann::json::array());
      return ready.get_future().share();
    }
    return std::async(std::launch::async, [&cache, &cache_mutex, &probe, run] {
             Answer answer = run();
             remember(cache, cache_mutex, probe, answer);
             return answer.kept;
           }).share();
  };

  std::vector<std::future<ClientState>> states;
  std::vector<std::shared_future<nlohmann::json>> versions(clients.size());
  for (std::size_t i = 0; i < clients.size(); ++i) {
    const Client* client = clients[i];
    states.push_back(std::async(std::launch::async, [client] { return client->state(); }));
    if (version_probes[i]) {
      const Probe* probe = &*version_probes[i];
      versions[i] = answer_of(*probe, [probe, client] { return run_version_probe(*probe, *client); });
    }
  }
  std::set<std::string> extensions;
  if (extension_probe) {
    const Probe* probe = &*extension_probe;
    const auto ids = answer_of(*probe, [probe] { return run_extension_probe(*probe); }).get();
    for (const auto& id : ids) {
      if (id.is_string()) extensions.insert(id.get<std::string>());
    }
  }

  // The watchdog keeps a client connected only through its own commands (Codex).
  const bool flag_set = path_exists(connected_flag_path());
  std::vector<ToolStatus> rows;
  for (std::size_t i = 0; i < clients.size(); ++i) {
    const Client& client = *clients[i];
    bool installed = true;
    if (versions[i].valid()) {
      installed = installed_from(versions[i].get(), client);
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
                    .base_url = std::move(state.base_url),
                    .kept_connected = client.own_commands && flag_set,
                    .can_check = can_check(client, installed, state.configured)});
  }
  cache.save();
  return rows;
}

}  // namespace korvel
