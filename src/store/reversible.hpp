#pragma once
// The reversible-edit engine: every file of another application that the connector changes
// keeps its first state (a pristine copy, or a marker when the file did not exist), may take a
// timestamped backup before each write, is replaced atomically, and can be put back. What
// differs between file families (names, clocks, working files) is a FilePolicy; the policies
// themselves are named in store/data_files.hpp.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "store/files.hpp"

namespace korvel {

enum class BackupClock {
  Seconds,       // whole seconds since 1970
  Milliseconds,  // "YYYYMMDD-HHMMSS-mmm" in UTC
};

// Backups are named "<prefix><stamp>.<extension>", or "<prefix><stamp>.missing" when the file
// did not exist.
struct BackupNames {
  std::string prefix;
  BackupClock clock = BackupClock::Seconds;
  std::string extension;
};

struct FilePolicy {
  fs::path folder;                                 // where first state and backups are kept
  std::string pristine_name;                       // the first content
  std::optional<std::string> missing_marker_name;  // none: an absent file keeps no first state
  std::optional<BackupNames> backups;              // none: never backed up
  // What the connector wrote, kept beside the backups ("<prefix><stamp>.<extension>"): a
  // restore that keeps later changes compares the file with it. Never a version of its own.
  std::optional<BackupNames> written;
  bool backup_before_write = true;                 // false: backups are taken by restore only
  WorkingFiles working = WorkingFiles::WithRollback;
};

class ReversibleFile {
 public:
  ReversibleFile(fs::path file, FilePolicy policy);

  [[nodiscard]] const fs::path& path() const { return file_; }
  [[nodiscard]] fs::path pristine_path() const;
  [[nodiscard]] std::optional<fs::path> missing_marker_path() const;
  // True when the pristine copy or the missing marker exists.
  [[nodiscard]] bool has_first_state() const;

  // Keeps the file's state as its first state, unless one is kept already. A partial copy is
  // never taken for the first state: the copy is published complete or not at all.
  [[nodiscard]] Status keep_first_state() const;
  // The first content, or nullopt when the file did not exist at first. Call only when
  // has_first_state().
  [[nodiscard]] Result<std::optional<std::string>> first_content() const;
  // The marker or pristine copy that holds the first state.
  [[nodiscard]] fs::path first_state_path() const;

  // One timestamped backup of the file as it is now; returns its path. When the newest backup
  // of this file already holds exactly that, no new one is taken and that one is named.
  [[nodiscard]] Result<fs::path> take_backup() const;
  [[nodiscard]] Status replace(std::string_view content, Holds holds = Holds::Settings) const;
  // replace's first step, for a caller that holds the write lock: the content beside the file,
  // to be put in place with commit_replacement (or dropped with discard_replacement).
  [[nodiscard]] Result<StagedReplacement> stage(std::string_view content, Holds holds) const;
  // keep_first_state, take_backup, replace; returns the backup's path.
  [[nodiscard]] Result<fs::path> write_guarded(std::string_view content,
                                               Holds holds = Holds::Settings) const;
  // Puts the first state back: deletes the file (a link stays, its target goes) for a marker,
  // copies the pristine bytes back otherwise. The file as it was is kept as a backup first when
  // it differs. Returns the marker or copy restored from, or nullopt when none was kept.
  [[nodiscard]] Result<std::optional<fs::path>> restore() const;
  // Keeps `content`, just written to the file, as the newest written copy; a copy equal to the
  // newest one is not taken again. Returns its path (nullopt when the family keeps none).
  [[nodiscard]] Result<std::optional<fs::path>> keep_written(std::string_view content) const;
  // The newest written copy's bytes, or nullopt when none was kept (or it cannot be read).
  [[nodiscard]] std::optional<std::string> newest_written() const;
  [[nodiscard]] const FilePolicy& policy() const { return policy_; }

  // Replaces the file with `content` as a restore does: the file as it was is kept as a backup
  // first when it differs; nothing is written when it is the same.
  [[nodiscard]] Status put_back(std::optional<std::string_view> content) const;

 private:
  fs::path file_;
  FilePolicy policy_;
};

// "YYYYMMDD-HHMMSS-mmm" in UTC; a clock before 1970 reads as 1970.
[[nodiscard]] std::string millisecond_stamp();
// Whole seconds since 1970 in decimal; a clock before 1970 reads as 0.
[[nodiscard]] std::string seconds_stamp();
// The newest file in `dir` named "<prefix>...", by modification time, then by name: stamps as
// numbers, a numbered copy after the one it shares a stamp with (working copies aside).
[[nodiscard]] std::optional<fs::path> newest_named(const fs::path& dir, const std::string& prefix);

}  // namespace korvel
