#pragma once
// The one atomic writer and the ways a complete file is published, built on the platform's
// file primitives. Nothing here locks: the callers that order writes hold write_lock().
#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.hpp"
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

// How a replacement names its working files beside the target.
enum class WorkingFiles {
  // "<stem>.<extension>.tmp-<pid>": the connector's own files and Codex's.
  Plain,
  // ".<name>.korvel.tmp-<pid>", with the old file kept as ".<name>.korvel.rollback-<pid>" until
  // the new one is in place: other applications' files.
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

// atomic_replace with the plain working name: the writer of the connector's own files.
[[nodiscard]] Status write_text_atomic(const fs::path& path, std::string_view text);

// The working file names that atomic_replace uses for `target` (already resolved).
[[nodiscard]] fs::path working_temp_path(const fs::path& target, WorkingFiles working);
[[nodiscard]] fs::path rollback_path(const fs::path& target);
[[nodiscard]] fs::path atomic_temp_path(const fs::path& path);
[[nodiscard]] fs::path replace_temp_path(const fs::path& target);
[[nodiscard]] fs::path replace_rollback_path(const fs::path& target);

// Removes every unfinished copy ("<name>.part-<pid>") a process which died left in `dir`.
void remove_stale_parts(const fs::path& dir);
// Removes the working files of ours that a process which died left beside `target`.
void remove_stale_working_files(const fs::path& target);

// Writes `content` (0600) to "<dest>.part-<pid>" and publishes it as `dest` without replacing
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
