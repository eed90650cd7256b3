#pragma once
// Reversible edits of other applications' files: the first state is kept once (a pristine copy,
// or a marker when the file did not exist), every write is preceded by a timestamped backup, and
// the new content replaces the file atomically with rollback.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/error.hpp"

namespace korvel {

namespace fs = std::filesystem;

fs::path tool_backup_dir(std::string_view tool);
fs::path pristine_path(std::string_view tool, std::string_view label);
fs::path missing_marker_path(std::string_view tool, std::string_view label);
bool has_pristine(std::string_view tool, std::string_view label);

Status ensure_pristine(std::string_view tool, std::string_view label, const fs::path& file);
Result<fs::path> take_backup(std::string_view tool, std::string_view label, const fs::path& file);
Status atomic_replace(const fs::path& target, std::string_view content);
// ensure_pristine, take_backup, atomic_replace in that order; returns the backup's path.
Result<fs::path> write_json_guarded(std::string_view tool, std::string_view label,
                                    const fs::path& file, const nlohmann::json& document);
// The marker or pristine copy restored from, or nullopt when this file was never written.
Result<std::optional<fs::path>> restore_file(std::string_view tool, std::string_view label,
                                             const fs::path& file);

// ".<name>.korvel.tmp-<pid>" and ".<name>.korvel.rollback-<pid>" beside the target.
fs::path replace_temp_path(const fs::path& target);
fs::path replace_rollback_path(const fs::path& target);

}  // namespace korvel
