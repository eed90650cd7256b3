#pragma once
// Planning the clients' file changes and running a planned action: plan without the lock
// (nothing is created when planning fails), check what the preview saw, take the lock, plan
// again, apply, and log the action.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "clients/client.hpp"
#include "store/change_plan.hpp"

namespace korvel {

// The file's bytes, or nullopt when nothing stands there.
[[nodiscard]] Result<std::optional<std::string>> read_current(const fs::path& path);

// One client JSON file, read leniently and changed by `edit`, written in its written form.
// A file that cannot be read or changed becomes the entry's error.
[[nodiscard]] PlannedFile plan_json_edit(std::string_view tool, const ManagedFile& file,
                                         const std::function<Status(nlohmann::json&)>& edit,
                                         Holds holds);
// One client file edited in its own text (ManagedFile::in_place): `edit` takes the current
// text (empty when there is no file) and returns the new one.
[[nodiscard]] PlannedFile plan_text_edit(
    std::string_view tool, const ManagedFile& file,
    const std::function<Result<std::string>(std::string_view)>& edit, Holds holds);
// One client JSON file replaced by `document` as a whole.
[[nodiscard]] PlannedFile plan_json_document(std::string_view tool, const ManagedFile& file,
                                             const nlohmann::json& document, Holds holds);

struct ActionOutcome {
  Plan plan{};               // the plan that was applied
  AppliedPlan applied{};
  int copies_made = 0;     // files copied into place (VS Code's ripgrep)
};

// Runs an action. `plan` is called without the lock, then again under it; `expect`, when
// given, must match both. A planning error of the first file, or of every file, fails the
// action before anything is created. The action's file failure, if any, is in
// outcome.applied.error: what could be written is written and logged first.
[[nodiscard]] Result<ActionOutcome> run_planned_action(const std::function<Result<Plan>()>& plan,
                                                       const std::optional<ExpectedFiles>& expect);

// The backup apply took for `path`, if any.
[[nodiscard]] std::optional<fs::path> backup_of(const AppliedPlan& applied, const fs::path& path);

}  // namespace korvel
