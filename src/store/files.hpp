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

// Replaces the whole content of `target`: parents are created, the content goes to a working
// file first, is flushed, then renamed onto the target. An existing target keeps its permission
// bits and owner; a symbolic link is written through; a folder is refused.
[[nodiscard]] Status atomic_replace(const fs::path& target, std::string_view content,
                                    WorkingFiles working);

// atomic_replace with the plain working name: the writer of the connector's own files.
[[nodiscard]] Status write_text_atomic(const fs::path& path, std::string_view text);

// The working file names that atomic_replace uses for `target` (already resolved).
[[nodiscard]] fs::path working_temp_path(const fs::path& target, WorkingFiles working);
[[nodiscard]] fs::path rollback_path(const fs::path& target);
[[nodiscard]] fs::path atomic_temp_path(const fs::path& path);
[[nodiscard]] fs::path replace_temp_path(const fs::path& target);
[[nodiscard]] fs::path replace_rollback_path(const fs::path& target);

// Writes `content` (0600) to "<dest>.part-<pid>" and renames it to `dest`, so that `dest` either
// does not exist or holds the complete content.
[[nodiscard]] Status publish_file(const fs::path& dest, std::string_view content);

// Writes `content` (0600) under the first free name of "<stem>.<extension>",
// "<stem>-2.<extension>", ... in `dir`; the file appears complete or not at all.
[[nodiscard]] Result<fs::path> write_unique_file(const fs::path& dir, const std::string& stem,
                                                 const std::string& extension,
                                                 std::string_view content);

}  // namespace korvel
