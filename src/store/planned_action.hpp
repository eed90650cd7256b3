#pragma once
// Running a planned action: plan without the lock (nothing is created when planning fails),
// check what the preview saw, take the lock, plan again, apply, and log the action.
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "base/error.hpp"
#include "store/change_plan.hpp"

namespace korvel {

struct ActionOutcome {
  Plan plan{};               // the plan that was applied
  AppliedPlan applied{};
  int copies_made = 0;     // files copied into place (VS Code's ripgrep)
};

// Whether the bytes a plan entry is about to write hold a key: such a file stays owner-only.
using HoldsKey = std::function<bool(std::string_view tool, const PlannedFile& file)>;

// Runs an action. `plan` is called without the lock, then again under it; `expect`, when
// given, must match both. A planning error of the first file, or of every file, fails the
// action before anything is created. The action's file failure, if any, is in
// outcome.applied.error: what could be written is written and logged first.
[[nodiscard]] Result<ActionOutcome> run_planned_action(const std::function<Result<Plan>()>& plan,
                                                       const std::optional<ExpectedFiles>& expect,
                                                       const HoldsKey& holds_key);

// The backup apply took for `path`, if any.
[[nodiscard]] std::optional<fs::path> backup_of(const AppliedPlan& applied, const fs::path& path);

}  // namespace korvel
