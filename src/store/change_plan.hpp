#pragma once
// Every action that writes other applications' files first computes a plan: each file's bytes
// before and after. A preview shows the plan; apply writes exactly the plan, under the write
// lock, so what was shown is what gets written.
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "store/reversible.hpp"

namespace korvel {

namespace fs = std::filesystem;

enum class ApplyMode {
  // Keeps the first state (when `keeps_first_state`), takes a backup when the family takes one
  // before writes, then replaces the file: configure and connect.
  Write,
  // Keeps the file as a backup when it differs, then replaces or removes it: restores.
  PutBack,
  // A plain copy of `copy_from` to a path where nothing stands (VS Code's ripgrep): no first
  // state, no backup.
  CopyIn,
};

// How a preview shows the file's bytes.
enum class ContentKind {
  Json,         // JSON or JSONC text
  CompactJson,  // one line of JSON: shown pretty-printed, keys sorted
  Toml,
  Dotenv,
  Binary,
  KeyText,  // one key and nothing else: shown masked whole
};

struct PlannedFile {
  fs::path path{};
  std::optional<FilePolicy> policy{};  // how its copies are named; none for CopyIn
  std::optional<std::string> before{};  // nullopt: absent
  std::optional<std::string> after{};
  ApplyMode mode = ApplyMode::Write;
  bool keeps_first_state = true;
  Holds holds = Holds::Settings;
  ContentKind kind = ContentKind::Json;
  // Every string in it is a secret (another program's logins): masked wherever it is shown.
  bool credentials = false;
  std::optional<fs::path> copy_from{};
  // A failure to write this file is not the action's failure (Codex's model cache).
  bool best_effort = false;
  // The file could not be planned: apply stops here (or skips it, see Plan::attempt_all) and
  // the action fails with this error.
  std::optional<Error> error{};

  [[nodiscard]] bool changes() const { return !error && before != after; }
  [[nodiscard]] ReversibleFile reversible() const { return ReversibleFile(path, *policy); }
};

// What an expect argument says: each previewed path with the hex SHA-256 of its bytes then,
// or null when it was absent.
using ExpectedFiles = std::map<std::string, std::optional<std::string>>;

inline constexpr std::string_view kChangedSincePreview =
    "The files changed since the preview; look at the changes again";

struct Plan {
  std::string action{};  // as the activity log names it
  std::string tool{};
  std::optional<std::string> model{};
  std::vector<PlannedFile> files{};
  // Restores try every file before reporting the first failure; writes stop at the first.
  bool attempt_all = false;
  // A file that cannot be planned fails the whole action before anything is written (by
  // default only the first file's failure does, and the files before a failed one are written).
  bool all_or_nothing = false;
  // Runs after first states and backups are kept, before any file is replaced (Codex connect
  // writes its catalog and its small files there); a failure stops the action.
  std::function<Status()> before_writes{};
  // Runs once every file was written (Codex connect keeps its small files there, so a connect
  // that failed leaves them as they were); its failure is not the action's.
  std::function<void()> after_writes{};

  // The first planning error, if any: what the action fails with.
  [[nodiscard]] std::optional<Error> first_error() const;
  // True when the files' paths and current bytes are those that `expected` names.
  [[nodiscard]] bool matches(const ExpectedFiles& expected) const;
};

// What apply did with one file.
struct AppliedFile {
  fs::path path{};
  std::optional<fs::path> backup{};   // the backup taken or reused
  std::optional<fs::path> kept_as{};  // the copy of the file as it was: backup, else a first state taken now
  bool written = false;
};

struct AppliedPlan {
  std::vector<AppliedFile> files{};
  std::optional<Error> error{};  // the action's failure, after what could be written was written
};

// Writes the plan: the caller holds the write lock. First states and backups of every file
// come first, then `before_writes`, then the replacements in order, then `after_writes` when
// nothing failed. Each written file's new bytes are kept as its newest written copy.
[[nodiscard]] AppliedPlan apply_plan(const Plan& plan);

// Removes what killed processes left beside these files, in their backup folders and in the
// data folder: only working files with the connector's mark (and, inside the data folder, the
// forms earlier versions used). The caller holds the write lock.
void remove_leftovers(const std::vector<fs::path>& files, const std::vector<fs::path>& backup_folders);

// "YYYY-MM-DDTHH:MM:SSZ" of seconds since 1970 (before 1970 reads as 1970), and of now.
[[nodiscard]] std::string iso_time(long long seconds);
[[nodiscard]] std::string iso_time_now();

}  // namespace korvel
