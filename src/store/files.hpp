#pragma once
// The one atomic writer and the ways a complete file is published, built on the platform's
// file primitives. Nothing here locks: the callers that order writes hold write_lock().
#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "formats/lenient_json.hpp"
#include "platform/files.hpp"

namespace korvel {

namespace fs = std::filesystem;

using platform::create_dirs;
using platform::entry_exists;
using platform::path_exists;
using platform::read_file_bytes;
using platform::remove_file;

// Whole file as UTF-8 text; content that is not valid UTF-8 is an error that names the file.
[[nodiscard]] Result<std::string> read_text_file(const fs::path& path);

// Another program's JSON file, read leniently (formats/lenient_json.hpp): a missing file or one
// holding only white space is an empty object.
[[nodiscard]] Result<json> read_lenient_json(const fs::path& path, Bom bom = Bom::Refuse);

// Every working file the connector creates is ".<name>.korvel.<kind>-<pid>" beside its target
// (<kind> "tmp", "rollback" or "part"; <name> the target's file name, "config" when it has none
// or it is not UTF-8), so that no other program's file can be taken for one of ours.
enum class WorkingFiles {
  // The new content is renamed over the target: the connector's own files and Codex's.
  NoRollback,
  // The old file is also kept at the rollback name until the new one is in place: other
  // applications' files.
  WithRollback,
};

// What a file holds, for its permission bits.
enum class Holds {
  Settings,
  Secret,  // the API key: the file keeps no group or other permission bit
};

// Replaces the whole content of `target`: parents are created (0700), the content goes to a
// working file (0600) first, is flushed, takes the target's permission bits and owner, then is
// renamed onto the target. A symbolic link is written through, a dangling one too; a folder is
// refused. Working files of ours left beside the target by a process that died are removed
// first (callers hold the write lock).
[[nodiscard]] Status atomic_replace(const fs::path& target, std::string_view content,
                                    WorkingFiles working, Holds holds = Holds::Settings);

// atomic_replace in two steps, so that a plan writes every new content beside its target before
// it keeps any copy: staging does everything that can fail for want of room or rights (folders,
// the working file, its bits), committing only renames it into place.
struct StagedReplacement {
  fs::path target{};  // resolved through links
  fs::path temp{};
  WorkingFiles working = WorkingFiles::WithRollback;
};
[[nodiscard]] Result<StagedReplacement> stage_replacement(const fs::path& target, std::string_view content,
                                                          WorkingFiles working, Holds holds = Holds::Settings);
[[nodiscard]] Status commit_replacement(const StagedReplacement& staged);
void discard_replacement(const StagedReplacement& staged);

// atomic_replace without a rollback file: the writer of the connector's own files.
[[nodiscard]] Status write_text_atomic(const fs::path& path, std::string_view text);

// The working file of `kind` for `target` (already resolved), and the two atomic_replace uses.
[[nodiscard]] fs::path working_path(const fs::path& target, std::string_view kind);
[[nodiscard]] fs::path working_temp_path(const fs::path& target);
[[nodiscard]] fs::path rollback_path(const fs::path& target);

// The leftovers of processes that died; callers hold the write lock. Only regular files with
// the connector's mark are removed, never a folder, a link or a name another program may use.
// Beside `target`: ".<its name>.korvel.<kind>-<digits>"; a rollback file goes back when the
// target is missing.
void remove_stale_working_files(const fs::path& target);
// In a backup folder: unfinished copies, ".<copy name>.korvel.part-<digits>".
void remove_stale_parts(const fs::path& dir);
// In the data folder and its backup folders, which hold nothing but ours: every marked working
// file, and the forms earlier versions used ("<name>.tmp-<digits>", "<name>.part-<digits>").
void remove_data_folder_leftovers(const fs::path& dir);

// Writes `content` (0600) to ".<dest name>.korvel.part-<pid>" and publishes it as `dest` without replacing
// anything: `dest` either does not exist or holds a complete copy. AlreadyExists when another
// writer published first.
[[nodiscard]] Status publish_file(const fs::path& dest, std::string_view content);

// Writes `content` (0600) under the first free name of "<stem>.<extension>",
// "<stem>-2.<extension>", ... in `dir`; the file appears complete or not at all, and nothing is
// ever replaced.
[[nodiscard]] Result<fs::path> write_unique_file(const fs::path& dir, const std::string& stem,
                                                 const std::string& extension,
                                                 std::string_view content);

}  // namespace korvel
