#pragma once
// The clients' files (Claude Code, Kilo Code, Roo Code) as the reversible-edit engine keeps
// them: per tool id and file label, under tool-backups/<tool>/.
#include <filesystem>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "store/data_files.hpp"
#include "store/write_lock.hpp"

namespace korvel {

[[nodiscard]] ReversibleFile tool_file(std::string_view tool, std::string_view label,
                                       const fs::path& file);

[[nodiscard]] bool has_pristine(std::string_view tool, std::string_view label);
[[nodiscard]] Status ensure_pristine(std::string_view tool, std::string_view label,
                                     const fs::path& file);
[[nodiscard]] Result<fs::path> take_backup(std::string_view tool, std::string_view label,
                                           const fs::path& file);
// The guarded JSON write: first state, backup, then the document in its written form replaces
// the file atomically. Returns the backup's path.
[[nodiscard]] Result<fs::path> write_json_guarded(std::string_view tool, std::string_view label,
                                                  const fs::path& file,
                                                  const nlohmann::json& document,
                                                  Holds holds = Holds::Settings);
// The marker or pristine copy restored from, or nullopt when this file was never written.
[[nodiscard]] Result<std::optional<fs::path>> restore_file(std::string_view tool,
                                                           std::string_view label,
                                                           const fs::path& file);
}  // namespace korvel
