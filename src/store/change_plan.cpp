#include "store/change_plan.hpp"

#include <chrono>
#include <cstdio>
#include <set>

#include "base/sha256.hpp"
#include "base/text.hpp"
#include "platform/files.hpp"
#include "store/data_files.hpp"

namespace korvel {

std::optional<Error> Plan::first_error() const {
  for (const auto& file : files) {
    if (file.error) return file.error;
  }
  return std::nullopt;
}

bool Plan::matches(const ExpectedFiles& expected) const {
  std::set<std::string> seen;
  for (const auto& file : files) {
    const std::string path = path_text(file.path);
    auto it = expected.find(path);
    if (it == expected.end()) return false;
    std::optional<std::string> hash;
    if (file.before) hash = sha256_hex(*file.before);
    if (it->second != hash) return false;
    seen.insert(path);
  }
  return seen.size() == expected.size();
}

namespace {

// `path` lies in `folder` or below it (both as given, not resolved).
bool is_inside(const fs::path& path, const fs::path& folder) {
  auto rel = path.lexically_normal().lexically_relative(folder.lexically_normal());
  return !rel.empty() && *rel.begin() != "..";
}

// First state and backup of one file, before anything is replaced.
Status keep_copies(const PlannedFile& file, AppliedFile& applied) {
  if (file.mode == ApplyMode::CopyIn) return {};
  const ReversibleFile reversible = file.reversible();
  const FilePolicy& policy = *file.policy;
  if (file.mode == ApplyMode::Write) {
    bool took_first_state = false;
    if (file.keeps_first_state && !reversible.has_first_state()) {
      if (auto kept = reversible.keep_first_state(); !kept) return kept;
      took_first_state = reversible.has_first_state();
    }
    if (policy.backups && policy.backup_before_write) {
      auto backup = reversible.take_backup();
      if (!backup) return std::unexpected(backup.error());
      applied.backup = *backup;
      applied.kept_as = *backup;
    } else if (took_first_state) {
      applied.kept_as = reversible.first_state_path();
    }
    return {};
  }
  // A restore keeps the file it replaces, when there is one and it differs.
  if (file.changes() && file.before && policy.backups) {
    auto backup = reversible.take_backup();
    if (!backup) return std::unexpected(backup.error());
    applied.backup = *backup;
    applied.kept_as = *backup;
  }
  return {};
}

// A file found as it should be is left alone, except that a write of one that receives the key
// rewrites it, so it loses its group and other bits even when nothing else changed.
bool replaces(const PlannedFile& file) {
  if (file.mode == ApplyMode::CopyIn || !file.after) return false;
  return file.before != file.after || (file.holds == Holds::Secret && file.mode != ApplyMode::PutBack);
}

// A folder the user cannot write to is named with what to do about it.
Error write_error(const PlannedFile& file, const Error& error) {
  if (error.kind != ErrorKind::AccessDenied) return error;
  fs::path folder = platform::resolve_write_target(file.path).parent_path();
  while (folder.has_parent_path() && folder != folder.parent_path() && !platform::entry_exists(folder)) {
    folder = folder.parent_path();
  }
  std::string reason = error.message;
  if (reason.ends_with('.')) reason.pop_back();
  return {error.kind, "Cannot write " + path_text(file.path) + ": " + reason + ". " +
                          platform::write_access_hint(folder)};
}

Status write_one(const PlannedFile& file, AppliedFile& applied,
                 const std::optional<StagedReplacement>& staged) {
  if (file.mode == ApplyMode::CopyIn) {
    if (platform::entry_exists(file.path)) return {};
    if (auto made = create_dirs(file.path.parent_path()); !made) return made;
    std::error_code ec;
    fs::copy_file(*file.copy_from, file.path, ec);
    if (ec) return std::unexpected(os_error(ec));
    applied.written = true;
    return {};
  }
  if (file.before == file.after && !replaces(file)) return {};
  const ReversibleFile reversible = file.reversible();
  if (!file.after) {
    // Through a link to the file it names: the user's link stays where it is.
    const fs::path target = platform::resolve_write_target(file.path);
    if (path_exists(target)) {
      if (auto removed = remove_file(target); !removed) return removed;
    }
    applied.written = true;
    return {};
  }
  if (!staged) return std::unexpected(Error{ErrorKind::Os, "Nothing was prepared for " + path_text(file.path)});
  if (auto replaced = commit_replacement(*staged); !replaced) return replaced;
  applied.written = true;
  // The record of what was written is for later restores; failing to keep it loses nothing.
  (void)reversible.keep_written(*file.after);
  return {};
}

}  // namespace

AppliedPlan apply_plan(const Plan& plan) {
  AppliedPlan out;
  // Files after a failed one are not touched unless the action tries them all.
  std::size_t usable = plan.files.size();
  if (!plan.attempt_all) {
    for (std::size_t i = 0; i < plan.files.size(); ++i) {
      if (plan.files[i].error) {
        usable = i;
        out.error = plan.files[i].error;
        break;
      }
    }
  }
  for (const auto& file : plan.files) out.files.push_back({.path = file.path});

  auto fail = [&](const Error& error) {
    if (!out.error) out.error = error;
  };
  // Every new content is written beside its file before any copy is kept: a file that cannot
  // be written fails the action with no first state, backup or activity line to show for it.
  // Whatever is not put in place is removed however the action ends.
  std::vector<std::optional<StagedReplacement>> staged(plan.files.size());
  struct DropUnused {
    std::vector<std::optional<StagedReplacement>>& staged;
    ~DropUnused() {
      for (const auto& one : staged) {
        if (one) discard_replacement(*one);
      }
    }
  } drop_unused{staged};
  std::vector<bool> ready(plan.files.size(), false);
  for (std::size_t i = 0; i < usable; ++i) {
    const PlannedFile& file = plan.files[i];
    if (file.error || !replaces(file)) continue;
    auto made = file.reversible().stage(*file.after, file.holds);
    if (made) {
      staged[i] = std::move(*made);
      continue;
    }
    if (file.best_effort) continue;
    fail(write_error(file, made.error()));
    if (!plan.attempt_all) return out;
  }
  for (std::size_t i = 0; i < usable; ++i) {
    const PlannedFile& file = plan.files[i];
    if (file.error) {
      fail(*file.error);
      continue;
    }
    // Not staged though it should have been: its failure is already the action's.
    if (replaces(file) && !staged[i]) continue;
    if (auto kept = keep_copies(file, out.files[i]); !kept) {
      if (file.best_effort) continue;
      fail(kept.error());
      if (!plan.attempt_all) return out;
      continue;
    }
    ready[i] = true;
  }
  if (plan.before_writes) {
    if (auto done = plan.before_writes(); !done) {
      out.error = done.error();
      return out;
    }
  }
  for (std::size_t i = 0; i < usable; ++i) {
    if (!ready[i]) continue;
    const PlannedFile& file = plan.files[i];
    auto written = write_one(file, out.files[i], staged[i]);
    staged[i].reset();
    if (!written) {
      if (file.best_effort) continue;
      fail(written.error());
      if (!plan.attempt_all) return out;
    }
  }
  if (!out.error && plan.after_writes) plan.after_writes();
  return out;
}

void remove_leftovers(const std::vector<fs::path>& files, const std::vector<fs::path>& backup_folders) {
  for (const auto& file : files) remove_stale_working_files(platform::resolve_write_target(file));
  const fs::path data = data_dir();
  remove_data_folder_leftovers(data);
  std::set<fs::path> folders(backup_folders.begin(), backup_folders.end());
  for (const auto& folder : folders) {
    if (is_inside(folder, data)) {
      remove_data_folder_leftovers(folder);
    } else {
      remove_stale_parts(folder);
    }
  }
}

std::string iso_time(long long seconds) {
  using namespace std::chrono;
  if (seconds < 0) seconds = 0;
  auto days = floor<std::chrono::days>(sys_seconds(std::chrono::seconds(seconds)));
  year_month_day date{days};
  hh_mm_ss time{sys_seconds(std::chrono::seconds(seconds)) - days};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return text;
}

std::string iso_time_now() {
  using namespace std::chrono;
  return iso_time(duration_cast<std::chrono::seconds>(system_clock::now().time_since_epoch()).count());
}

}  // namespace korvel
