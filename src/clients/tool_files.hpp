#pragma once
// The clients' files (Claude Code, Kilo Code, Roo Code) as the reversible-edit engine keeps
// them: per tool id and file label, under tool-backups/<tool>/.
#include <filesystem>
#include <functional>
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
// Edits a client's JSON file: read leniently and changed by `edit` once without the write lock,
// so a file that cannot be read or changed fails with nothing written and nothing created;
// then, holding the lock, read and changed again (another process may have written it
// meanwhile) and written with the guarded write. `lock` is taken here when the caller does not
// hold it yet and stays with the caller, so a client's next file goes with this one.
[[nodiscard]] Result<fs::path> edit_json_guarded(std::string_view tool, std::string_view label,
                                                 const fs::path& file,
                                                 const std::function<Status(nlohmann::json&)>& edit,
                                                 Holds holds, std::optional<WriteLock>& lock);

// The marker or pristine copy restored from, or nullopt when this file was never written.
[[nodiscard]] Result<std::optional<fs::path>> restore_file(std::string_view tool,
                                                           std::string_view label,
                                                           const fs::path& file);
// Restore of a JSON file that other programs write too, where the connector set one member:
// when the rest of the document is as it was at first, the first bytes go back (or the file
// goes, if there was none); otherwise the current document stays and only `member` gets its
// first value back (or is removed). A current file that no longer parses is kept as a backup
// and the first bytes go back.
[[nodiscard]] Result<std::optional<fs::path>> restore_member(std::string_view tool,
                                                             std::string_view label,
                                                             const fs::path& file,
                                                             std::string_view member);

}  // namespace korvel
