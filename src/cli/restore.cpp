#include "cli/restore.hpp"

#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

#include "base/text.hpp"
#include "cli/print.hpp"
#include "clients/registry.hpp"
#include "platform/console.hpp"

namespace korvel::cli {

namespace {

// codex_disconnect's answer: where config.toml came back from, if anywhere.
Answer codex_disconnect(bool keep) { return call("codex_disconnect", {{"keep", keep}}); }

std::optional<std::string> restored_from(const ordered_json& answer) {
  if (!answer.is_string()) return std::nullopt;
  return answer.get<std::string>();
}

// What a disconnect did, as `codex disconnect` says it after "Codex ". With `keep` the answer
// is null when nothing of Korvel's was left in the files.
std::string disconnect_text(bool keep, const std::optional<std::string>& from) {
  if (keep) {
    return from ? "disconnected; later changes to config.toml kept"
                : "disconnected; nothing of Korvel's was left to remove";
  }
  return from ? "disconnected; restored from " + *from : "disconnected; there was nothing to restore";
}

Answer restore_tool(const Client& client, bool keep) {
  return call("connector_restore_tool",
              {{"tool", std::string(client.id)}, {"keep", keep ? nlohmann::json(true) : nlohmann::json()}});
}

Answer preview_of(nlohmann::json request) { return call("connector_preview_change", request); }

// What `restore` does without --keep-changes: each file its own default, so a file that other
// programs share keeps their later changes. The preview lists files in the client's order.
ordered_json files_by_default(const Client& client, const ordered_json& preview) {
  ordered_json files = preview.at("files");
  const ordered_json& kept = preview.at("keep_files");
  for (std::size_t i = 0; i < client.files.size() && i < files.size() && i < kept.size(); ++i) {
    if (client.files[i].keeps_changes_by_default()) files[i] = kept[i];
  }
  return files;
}

// The clients `restore --all` takes: those whose files the connector writes, in the registry's
// order, with whether anything of theirs was kept (the status's "can restore"). A connected Codex
// always counts: its disconnect also stops the watchdog from putting the block back.
std::vector<std::pair<const Client*, bool>> restorable_clients() {
  std::vector<std::pair<const Client*, bool>> clients;
  for (const Client* client : all_clients()) {
    if (client->manual) continue;
    const ClientState state = client->state();
    clients.emplace_back(client, state.can_restore || (client->own_commands && state.configured));
  }
  return clients;
}

std::string first_letter_small(std::string text) {
  if (!text.empty()) text.replace(0, 1, ascii_lower(text.substr(0, 1)));
  return text;
}

constexpr const char* kNothingKept = "nothing kept to restore";

// One client of `restore --all`: its entry's status and detail, or its error.
std::expected<std::string, std::string> restore_one(const Client& client, bool keep,
                                                    ordered_json& entry) {
  if (client.own_commands) {
    auto result = codex_disconnect(keep);
    if (!result) return std::unexpected(result.error());
    auto from = restored_from(*result);
    entry["status"] = "restored";
    entry["restored_from"] = from && !from->empty() ? ordered_json(*from) : ordered_json();
    return disconnect_text(keep, from);
  }
  auto result = restore_tool(client, keep);
  if (!result) return std::unexpected(result.error());
  entry["status"] = "restored";
  entry["restored_from"] = result->at("backup_path");
  return first_letter_small(result->at("detail").get<std::string>());
}

}  // namespace

int codex_disconnect_now(bool keep) {
  auto result = codex_disconnect(keep);
  if (!result) return fail(result.error());
  std::printf("Codex %s\n", disconnect_text(keep, restored_from(*result)).c_str());
  return 0;
}

int restore_client(const Client& client, bool keep) {
  if (client.own_commands) return codex_disconnect_now(keep);
  return print_action(explained(restore_tool(client, keep), client.id));
}

std::expected<RestorePreview, std::string> preview_restore(const Client& client, bool keep) {
  if (client.own_commands) {
    auto preview = preview_of({{"action", "codex_disconnect"}});
    if (!preview) return std::unexpected(preview.error());
    ordered_json shown = preview->at(keep ? "keep_files" : "files");
    return RestorePreview{std::move(*preview), std::move(shown)};
  }
  auto preview = preview_of({{"action", "restore"}, {"tool", std::string(client.id)}});
  if (!preview) return std::unexpected(preview.error());
  ordered_json shown = keep ? preview->at("keep_files") : files_by_default(client, *preview);
  return RestorePreview{std::move(*preview), std::move(shown)};
}

int restore_all(bool keep, bool as_json) {
  ordered_json all = ordered_json::array();
  bool failed = false;
  for (const auto& [client, kept] : restorable_clients()) {
    const std::string label(client->label);
    ordered_json entry{{"tool", std::string(client->id)}, {"label", label}};
    std::expected<std::string, std::string> done = kNothingKept;
    if (!kept) {
      entry["status"] = "skipped";
    } else {
      done = restore_one(*client, keep, entry);
    }
    if (!done) {
      failed = true;
      entry["status"] = "failed";
      entry["error"] = done.error();
    } else {
      entry["detail"] = *done;
    }
    if (as_json) {
      all.push_back(std::move(entry));
    } else if (!done) {
      std::fprintf(stderr, "%s: failed: %s\n", label.c_str(),
                   explained(done.error(), client->id).c_str());
    } else {
      std::printf("%s: %s\n", label.c_str(), done->c_str());
    }
    std::fflush(stdout);
  }
  if (as_json) print_json(all);
  return failed ? kFailed : 0;
}

int preview_restore_all(bool keep, bool as_json) {
  ordered_json all = ordered_json::array();
  bool failed = false;
  const bool colour = platform::is_terminal(platform::Stream::Out);
  for (const auto& [client, kept] : restorable_clients()) {
    const std::string label(client->label);
    ordered_json entry{{"tool", std::string(client->id)}, {"label", label}};
    if (!as_json) write_line("== " + label + " ==", "\n", colour ? kBold : nullptr);
    if (!kept) {
      entry["status"] = "skipped";
      if (!as_json) std::printf("Nothing kept to restore\n");
    } else if (auto preview = preview_restore(*client, keep)) {
      entry["status"] = "previewed";
      if (!as_json) print_files(preview->shown);
      entry["preview"] = std::move(preview->preview);
    } else {
      failed = true;
      entry["status"] = "failed";
      entry["error"] = preview.error();
      if (!as_json) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s: failed: %s\n", label.c_str(),
                     explained(preview.error(), client->id).c_str());
      }
    }
    std::fflush(stdout);
    all.push_back(std::move(entry));
  }
  if (as_json) print_json(all);
  return failed ? kFailed : 0;
}

}  // namespace korvel::cli
