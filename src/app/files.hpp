#pragma once
// Small file primitives on which every writer of the product is built.
#include <filesystem>
#include <string>
#include <string_view>

#include "app/error.hpp"

namespace korvel {

namespace fs = std::filesystem;

// True when the path's metadata can be read, following links; any failure counts as absent.
bool path_exists(const fs::path& path);
// True when something stands at that name, a dangling link included (links are not followed).
bool entry_exists(const fs::path& path);

Result<std::string> read_file_bytes(const fs::path& path);
// Whole file as UTF-8 text; content that is not valid UTF-8 is an error.
Result<std::string> read_text_file(const fs::path& path);

// Creates the folder and every missing ancestor; folders made here get `mode`.
Status create_dirs(const fs::path& dir, mode_t mode = 0700);

// Writes a new file (or truncates one) with `mode` when created, flushed to disk.
Status write_new_file(const fs::path& path, std::string_view content, mode_t mode = 0600);

// Copies a file's bytes to `dest` through a temporary name, so that `dest` either does not
// exist or holds the complete copy.
Status copy_file_complete(const fs::path& source, const fs::path& dest, mode_t mode = 0600);

Status remove_file(const fs::path& path);

// Writes `content` (0600) under the first free name of "<stem>.<extension>",
// "<stem>-2.<extension>", ... in `dir`; the file appears complete or not at all.
Result<fs::path> write_unique_file(const fs::path& dir, const std::string& stem,
                                   const std::string& extension, std::string_view content);

// Replaces the whole content of `path`: parents are created, the text goes to
// "<path with extension + .tmp-<pid>>" first, is flushed, then renamed onto the target.
// An existing target keeps its permission bits; a symbolic link is written through.
Status write_text_atomic(const fs::path& path, std::string_view text);

// The temporary name that write_text_atomic uses for `path`.
fs::path atomic_temp_path(const fs::path& path);

// A target that is a symbolic link resolves to the file it points at, so writes go through it.
fs::path resolve_write_target(const fs::path& path);

// Flushes a folder's entries to disk (best effort).
void sync_folder(const fs::path& dir);

// Renames and flushes the folder, so a completed replacement survives a crash.
Status rename_durable(const fs::path& from, const fs::path& to);

}  // namespace korvel
