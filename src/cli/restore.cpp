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
Answer codex_disconnect(bool keep, const ordered_json* previewed = nullptr) {
  nlohmann::json args{{"keep", keep}};
  if (previewed) args["expect"] = expect_from(*previewed);
  return call("codex_disconnect", args);
}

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

nlohmann::json keep_argument(Keeping keeping) {
  switch (keeping) {
    case Keeping::Changes:
      return true;
    case Keeping::FirstState:
      return false;
    case Keeping::ByDefault:
      break;
  }
  return nullptr;
}

Answer restore_tool(const Client& client, Keeping keeping, const ordered_json& previewed) {
  return call("connector_restore_tool", {{"tool", std::string(client.id)},
                                         {"keep", keep_argument(keeping)},
                                         {"expect", expect_from(previewed)}});
}

Answer preview_of(nlohmann::json request) { return call("connector_preview_change", request); }

Answer restore_preview(const Client& client) {
  if (client.own_commands) return preview_of({{"action", "codex_disconnect"}});
  return preview_of({{"action", "restore"}, {"tool", std::string(client.id)}});
}

// The files of the preview that the restore writes.
Answer files_for(const ordered_json& preview, Keeping keeping) {
  switch (keeping) {
    case Keeping::Changes:
      if (!preview.at("keep_files").is_array()) return std::unexpected(preview.at("keep_error").get<std::string>());
      return preview.at("keep_files");
    case Keeping::FirstState:
      return preview.at("files");
    case Keeping::ByDefault:
      break;
  }
  return preview.at("default_files");
}

// Why the default restore needs the person's choice: a file whose later changes it drops (it
// writes other bytes than --keep-changes would) or that does not read. Empty when it needs none.
std::vector<std::string> reasons_to_ask(const ordered_json& preview, std::string_view label) {
  std::vector<std::string> reasons;
  const ordered_json& kept = preview.at("keep_files");
  if (!kept.is_array()) {
    if (!preview.at("unreadable").empty()) reasons.push_back(preview.at("keep_error").get<std::string>());
    return reasons;
  }
  const ordered_json& by_default = preview.at("default_files");
  for (std::size_t i = 0; i < by_default.size() && i < kept.size(); ++i) {
    // A default that leaves the file as it is drops nothing (Codex's blocks without a first state).
    const ordered_json& file = by_default[i];
    if (file.at("after_sha256") == file.at("before_sha256")) continue;
    if (file.at("after_sha256") == kept[i].at("after_sha256")) continue;
    reasons.push_back(by_default[i].at("path").get<std::string>() + " has changes made after Korvel connected " +
                      std::string(label) +
                      ". Run again with --keep-changes to keep them, or --discard-changes to put the "
                      "first state back (your changes stay in history).");
  }
  return reasons;
}

// One answer to a yes/no question on the terminal; nullopt at the end of input.
std::optional<bool> answer_yes(const char* question, bool by_default) {
  for (;;) {
    std::printf("%s %s ", question, by_default ? "[Y/n]" : "[y/N]");
    std::fflush(stdout);
    char line[64];
    if (!std::fgets(line, sizeof line, stdin)) {
      std::printf("\n");
      return std::nullopt;
    }
    const std::string said = ascii_lower(trim(line));
    if (said.empty()) return by_default;
    if (said == "y" || said == "yes") return true;
    if (said == "n" || said == "no") return false;
  }
}

// Which way a person restores when the default would drop their changes: both ways shown with
// their diffs, then asked; nullopt when they chose neither.
std::optional<Keeping> ask_how(const ordered_json& preview, const std::string& label,
                               const std::vector<std::string>& reasons) {
  for (const auto& reason : reasons) std::printf("%s\n", reason.c_str());
  const bool can_keep = preview.at("keep_files").is_array();
  if (can_keep) {
    std::printf("\nKeep your changes, remove only Korvel's settings:\n");
    print_files(preview.at("keep_files"));
  }
  std::printf("\nPut back the state before Korvel connected %s:\n", label.c_str());
  print_files(preview.at("files"));
  std::printf("\n");
  if (can_keep) {
    auto keep = answer_yes("Keep your changes and remove only Korvel's settings?", true);
    if (!keep) return std::nullopt;
    if (*keep) return Keeping::Changes;
  }
  const std::string question = "Put the first state back? The changes made since Korvel connected " + label +
                               " are lost from the files (history keeps them).";
  auto discard = answer_yes(question.c_str(), false);
  if (discard && *discard) return Keeping::FirstState;
  return std::nullopt;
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

// "Original configuration restored" reads on after "Claude Code: "; a name keeps its capital.
std::string first_letter_small(std::string text) {
  if (!text.empty() && !text.starts_with("Korvel")) text.replace(0, 1, ascii_lower(text.substr(0, 1)));
  return text;
}

constexpr const char* kNothingKept = "nothing kept to restore";

// How a restore goes, with the files its preview showed; no way when the person must choose
// and did not (`asked` says whether they were asked).
struct Decision {
  std::optional<Keeping> keeping;
  ordered_json files;
  std::vector<std::string> reasons;
  bool asked = false;
};

std::expected<Decision, std::string> decide(const Client& client, Keeping wanted, bool may_ask) {
  auto preview = restore_preview(client);
  if (!preview) return std::unexpected(preview.error());
  Decision decision;
  Keeping keeping = wanted;
  if (wanted == Keeping::ByDefault) {
    decision.reasons = reasons_to_ask(*preview, client.label);
    if (!decision.reasons.empty()) {
      if (!may_ask) return decision;
      decision.asked = true;
      auto chosen = ask_how(*preview, std::string(client.label), decision.reasons);
      if (!chosen) return decision;
      keeping = *chosen;
    }
  }
  auto files = files_for(*preview, keeping);
  if (!files) return std::unexpected(files.error());
  decision.keeping = keeping;
  decision.files = std::move(*files);
  return decision;
}

// Questions need a person at a terminal, and would break a JSON answer.
bool may_ask(bool as_json) {
  return !as_json && platform::is_terminal(platform::Stream::In) && platform::is_terminal(platform::Stream::Out);
}

Answer run_decided(const Client& client, const Decision& decision) {
  if (client.own_commands) return codex_disconnect(*decision.keeping == Keeping::Changes, &decision.files);
  return restore_tool(client, *decision.keeping, decision.files);
}

// A restore that waits for the person's choice: why, on standard error, unless they were asked.
int not_restored(const Decision& decision, const std::string& prefix = {}) {
  std::fflush(stdout);
  if (decision.asked) {
    std::printf("%sNothing restored\n", prefix.c_str());
  } else {
    for (const auto& reason : decision.reasons) std::fprintf(stderr, "%s%s\n", prefix.c_str(), reason.c_str());
  }
  return kNeedsChoice;
}

// One client of `restore --all`: its entry's status and detail, or its error.
std::expected<std::string, std::string> restore_one(const Client& client, const Decision& decision,
                                                    ordered_json& entry) {
  auto result = run_decided(client, decision);
  if (!result) return std::unexpected(result.error());
  entry["status"] = "restored";
  if (client.own_commands) {
    auto from = restored_from(*result);
    entry["restored_from"] = from && !from->empty() ? ordered_json(*from) : ordered_json();
    return disconnect_text(*decision.keeping == Keeping::Changes, from);
  }
  entry["restored_from"] = result->at("backup_path");
  return first_letter_small(result->at("detail").get<std::string>());
}

}  // namespace

int restore_client(const Client& client, Keeping keeping) {
  auto decision = decide(client, keeping, may_ask(false));
  if (!decision) return fail(explained(decision.error(), client.id));
  if (!decision->keeping) return not_restored(*decision);
  auto result = run_decided(client, *decision);
  if (!client.own_commands) return print_action(explained(std::move(result), client.id));
  if (!result) return fail(result.error());
  std::printf("Codex %s\n",
              disconnect_text(*decision->keeping == Keeping::Changes, restored_from(*result)).c_str());
  return 0;
}

std::expected<RestorePreview, std::string> preview_restore(const Client& client, Keeping keeping) {
  auto preview = restore_preview(client);
  if (!preview) return std::unexpected(preview.error());
  auto shown = files_for(*preview, keeping);
  if (!shown) return std::unexpected(shown.error());
  return RestorePreview{std::move(*preview), std::move(*shown)};
}

int restore_all(Keeping keeping, bool as_json) {
  ordered_json all = ordered_json::array();
  bool failed = false;
  bool undecided = false;
  for (const auto& [client, kept] : restorable_clients()) {
    const std::string label(client->label);
    ordered_json entry{{"tool", std::string(client->id)}, {"label", label}};
    std::expected<std::string, std::string> done = kNothingKept;
    if (!kept) {
      entry["status"] = "skipped";
    } else if (!as_json && may_ask(false)) {
      std::printf("== %s ==\n", label.c_str());
    }
    std::optional<Decision> waiting;
    if (kept) {
      auto decision = decide(*client, keeping, may_ask(as_json));
      if (!decision) {
        done = std::unexpected(decision.error());
      } else if (!decision->keeping) {
        waiting = std::move(*decision);
      } else {
        done = restore_one(*client, *decision, entry);
      }
    }
    if (waiting) {
      undecided = true;
      entry["status"] = "needs_choice";
      std::string why;
      for (const auto& reason : waiting->reasons) why += (why.empty() ? "" : " ") + reason;
      entry["error"] = why;
      if (!as_json) not_restored(*waiting, label + ": ");
    } else if (!done) {
      failed = true;
      entry["status"] = "failed";
      entry["error"] = done.error();
      if (!as_json) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s: failed: %s\n", label.c_str(), explained(done.error(), client->id).c_str());
      }
    } else {
      entry["detail"] = *done;
      if (!as_json) std::printf("%s: %s\n", label.c_str(), done->c_str());
    }
    if (as_json) all.push_back(std::move(entry));
    std::fflush(stdout);
  }
  if (as_json) print_json(all);
  if (failed) return kFailed;
  return undecided ? kNeedsChoice : 0;
}

int preview_restore_all(Keeping keeping, bool as_json) {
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
    } else if (auto preview = preview_restore(*client, keeping)) {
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
