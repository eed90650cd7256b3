#include "actions/restore.hpp"

#include <algorithm>
#include <memory>
#include <vector>

#include "actions/keep_changes.hpp"
#include "base/text.hpp"
#include "clients/file_plans.hpp"
#include "clients/known_keys.hpp"
#include "clients/registry.hpp"
#include "formats/lenient_json.hpp"
#include "store/planned_action.hpp"

namespace korvel {

namespace {

// Clients restored through their own commands (Codex's disconnect) are not taken here.
const Client* restorable(std::string_view tool) {
  const Client* client = find_client(tool);
  return client && !client->own_commands && !client->files.empty() ? client : nullptr;
}

Error nothing_managed(std::string_view tool) {
  return invalid("No managed config to restore for " + shown_argument(tool));
}

// A restore left to each file's default kept something besides the first state: an in-place
// file of the client's own now differs from its first bytes.
bool kept_later_changes(const Client& client, const Plan& plan) {
  for (std::size_t i = 0; i < client.files.size() && i < plan.files.size(); ++i) {
    const ManagedFile& file = client.files[i];
    if (!file.in_place || file.shared || plan.files[i].error) continue;
    const ReversibleFile reversible(file.path(), file.policy(client.id));
    if (!reversible.has_first_state()) continue;
    auto first = reversible.first_content();
    if (first && *first != plan.files[i].after) return true;
  }
  return false;
}

// A restore told to keep later changes cannot keep what it cannot read: it refuses rather than
// put the first state back and call that kept.
std::optional<Error> unreadable_for_keep(const PlannedFile& entry) {
  if (entry.kind != ContentKind::Json && entry.kind != ContentKind::CompactJson) return std::nullopt;
  if (!entry.before) return std::nullopt;
  auto problem = lenient_json_problem(*entry.before);
  if (!problem) return std::nullopt;
  return invalid(path_text(entry.path) + " is not valid JSON (" + *problem +
                 "): fix it, or run restore with --discard-changes");
}

}  // namespace

Result<Plan> plan_restore(std::string_view tool, std::optional<bool> keep) {
  const Client* client = restorable(tool);
  if (!client) return std::unexpected(nothing_managed(tool));
  // Every file is tried, so one failure does not keep the other file from being restored.
  Plan plan{.action = keep.value_or(false) ? "restore_keep" : "restore",
            .tool = std::string(tool),
            .attempt_all = true};
  for (const auto& file : client->files) {
    const ReversibleFile reversible(file.path(), file.policy(client->id));
    PlannedFile entry{.path = reversible.path(),
                      .policy = reversible.policy(),
                      .mode = ApplyMode::PutBack,
                      .kind = file.kind,
                      .credentials = file.credentials};
    auto current = read_current(entry.path);
    if (!current) {
      entry.error = current.error();
      plan.files.push_back(std::move(entry));
      continue;
    }
    entry.before = *current;
    entry.after = entry.before;
    if (reversible.has_first_state()) {
      auto first = reversible.first_content();
      if (!first) {
        entry.error = first.error();
      } else if (auto unreadable = keep.value_or(false) ? unreadable_for_keep(entry) : std::nullopt) {
        entry.error = std::move(*unreadable);
      } else if (keep.value_or(file.keeps_changes_by_default())) {
        // A shared file's own default takes the connector's member back whatever it holds.
        const bool even_if_changed = !keep.has_value() && file.shared;
        entry.after = file.in_place
                          ? keep_later_text_changes(*first, reversible.newest_written(),
                                                    entry.before, file, even_if_changed)
                          : keep_later_json_changes(*first, reversible.newest_written(),
                                                    entry.before, file.owned, file.containers,
                                                    even_if_changed);
      } else {
        entry.after = *first;
      }
    }
    plan.files.push_back(std::move(entry));
  }
  return plan;
}

Result<ToolActionResult> restore_tool(std::string_view tool, std::optional<bool> keep,
                                      const std::optional<ExpectedFiles>& expect) {
  const Client* client = restorable(tool);
  if (!client) return std::unexpected(nothing_managed(tool));
  // The first states named in the result: those the plan restores from, in table order.
  std::vector<std::string> restored;
  for (const auto& file : client->files) {
    const ReversibleFile reversible(file.path(), file.policy(client->id));
    if (reversible.has_first_state()) restored.push_back(path_text(reversible.first_state_path()));
  }
  auto notes = std::make_shared<std::vector<std::string>>();
  auto outcome = run_planned_action(
      [&] {
        auto plan = plan_restore(tool, keep);
        if (plan && client->before_restore && !restored.empty()) {
          plan->before_writes = [notes, before = client->before_restore] {
            *notes = before();
            return Status{};
          };
        }
        return plan;
      },
      expect, holds_key_check());
  if (!outcome) return std::unexpected(outcome.error());
  if (outcome->applied.error) return std::unexpected(*outcome->applied.error);
  if (client->after_restore && !restored.empty()) {
    for (auto& note : client->after_restore()) notes->push_back(std::move(note));
  }
  ToolActionResult out{.ok = true, .tool = std::string(tool)};
  if (restored.empty()) {
    out.detail = "Nothing to restore";
  } else if (keep.value_or(kept_later_changes(*client, outcome->plan))) {
    const bool removed = std::ranges::any_of(outcome->plan.files, [](const PlannedFile& file) { return file.changes(); });
    out.detail = removed ? "Korvel settings removed; later changes kept" : "Nothing of Korvel's was left to remove";
  } else {
    out.detail = "Original configuration restored";
  }
  out.detail = with_notes(std::move(out.detail), *notes);
  if (!restored.empty()) out.backup_path = restored.front();
  return out;
}

}  // namespace korvel
