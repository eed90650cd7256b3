#include "store/planned_action.hpp"

#include "base/text.hpp"
#include "store/activity.hpp"
#include "store/data_files.hpp"
#include "store/write_lock.hpp"

namespace korvel {

std::optional<fs::path> backup_of(const AppliedPlan& applied, const fs::path& path) {
  for (const auto& file : applied.files) {
    if (file.path == path) return file.backup;
  }
  return std::nullopt;
}

namespace {

// Nothing can be written when the first file (or every file) cannot be planned.
std::optional<Error> blocking_error(const Plan& plan) {
  if (plan.files.empty()) return std::nullopt;
  if (plan.all_or_nothing) return plan.first_error();
  if (!plan.attempt_all && plan.files.front().error) return plan.files.front().error;
  for (const auto& file : plan.files) {
    if (!file.error) return std::nullopt;
  }
  return plan.files.front().error;
}

void log_action(const Plan& plan, const AppliedPlan& applied) {
  ActivityLine line{.time = iso_time_now(), .action = plan.action, .tool = plan.tool, .model = plan.model};
  bool anything = false;
  for (std::size_t i = 0; i < plan.files.size(); ++i) {
    if (plan.files[i].mode == ApplyMode::CopyIn) continue;
    const AppliedFile& file = applied.files[i];
    std::optional<std::string> kept_as;
    if (file.kept_as) kept_as = path_text(*file.kept_as);
    anything = anything || file.written || file.kept_as;
    line.files.push_back({.path = path_text(file.path), .kept_as = kept_as});
  }
  // An action that neither copied nor changed anything leaves no line.
  if (anything) (void)append_activity(line);
}

Error changed_since_preview() { return invalid(std::string(kChangedSincePreview)); }

// Bytes that hold a key leave the file owner-only, whichever command writes them (a restored
// version, a restore that keeps later changes); other bytes keep the file's mode.
void mark_files_holding_keys(Plan& plan, const HoldsKey& holds_key) {
  for (auto& file : plan.files) {
    if (!file.changes() || !file.after || file.mode == ApplyMode::CopyIn) continue;
    if (file.mode == ApplyMode::Write && file.holds == Holds::Secret) continue;
    if (holds_key(plan.tool, file)) {
      file.holds = Holds::Secret;
    } else if (file.mode == ApplyMode::PutBack) {
      file.holds = Holds::Settings;
    }
  }
}

}  // namespace

Result<ActionOutcome> run_planned_action(const std::function<Result<Plan>()>& plan,
                                         const std::optional<ExpectedFiles>& expect,
                                         const HoldsKey& holds_key) {
  auto unlocked = plan();
  if (!unlocked) return std::unexpected(unlocked.error());
  if (auto error = blocking_error(*unlocked)) return std::unexpected(*error);
  std::optional<ExpectedFiles> remaining = expect;
  if (expect && !unlocked->matches(*expect)) return std::unexpected(changed_since_preview());

  ActionOutcome outcome;
  // Copies into VS Code's own folders are made before anything of ours is created (they keep
  // no first state); a failure stops the action there.
  for (const auto& file : unlocked->files) {
    if (file.mode != ApplyMode::CopyIn || file.error) continue;
    if (remaining) remaining->erase(path_text(file.path));
    if (entry_exists(file.path)) continue;
    if (auto made = create_dirs(file.path.parent_path()); !made) return std::unexpected(made.error());
    std::error_code ec;
    fs::copy_file(*file.copy_from, file.path, ec);
    if (ec) return std::unexpected(os_error(ec));
    ++outcome.copies_made;
  }
  // Writes back up even unchanged files; a restore that changes nothing needs no lock, unless
  // there is a data folder whose leftovers it can clear.
  bool writes = false;
  for (const auto& file : unlocked->files) {
    if (file.mode == ApplyMode::CopyIn || file.error) continue;
    writes = writes || file.mode == ApplyMode::Write || file.changes() || path_exists(data_dir());
  }
  if (!writes) {
    outcome.plan = std::move(*unlocked);
    for (const auto& file : outcome.plan.files) outcome.applied.files.push_back({.path = file.path});
    return outcome;
  }

  auto lock = WriteLock::acquire();
  if (!lock) return std::unexpected(lock.error());
  {
    std::vector<fs::path> files;
    std::vector<fs::path> folders;
    for (const auto& file : unlocked->files) {
      if (file.mode == ApplyMode::CopyIn) continue;
      files.push_back(file.path);
      if (file.policy) folders.push_back(file.policy->folder);
    }
    remove_leftovers(files, folders);
  }
  // Again under the lock: another process may have written meanwhile.
  auto locked = plan();
  if (!locked) return std::unexpected(locked.error());
  std::erase_if(locked->files, [](const PlannedFile& file) { return file.mode == ApplyMode::CopyIn; });
  if (auto error = blocking_error(*locked)) return std::unexpected(*error);
  if (remaining && !locked->matches(*remaining)) return std::unexpected(changed_since_preview());
  mark_files_holding_keys(*locked, holds_key);

  outcome.applied = apply_plan(*locked);
  log_action(*locked, outcome.applied);
  outcome.plan = std::move(*locked);
  return outcome;
}

}  // namespace korvel
