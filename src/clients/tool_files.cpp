#include "clients/tool_files.hpp"

#include "base/text.hpp"
#include "clients/client.hpp"
#include "formats/lenient_json.hpp"
#include "store/write_lock.hpp"

namespace korvel {

FilePolicy ManagedFile::policy(std::string_view tool) const {
  return tool_file_policy(tool, label, kind == ContentKind::Dotenv ? "env" : "json");
}

ReversibleFile tool_file(std::string_view tool, std::string_view label, const fs::path& file) {
  return ReversibleFile(file, tool_file_policy(tool, label));
}

bool has_pristine(std::string_view tool, std::string_view label) {
  return tool_file(tool, label, {}).has_first_state();
}

Status ensure_pristine(std::string_view tool, std::string_view label, const fs::path& file) {
  return tool_file(tool, label, file).keep_first_state();
}

Result<fs::path> take_backup(std::string_view tool, std::string_view label, const fs::path& file) {
  return tool_file(tool, label, file).take_backup();
}

Result<fs::path> write_json_guarded(std::string_view tool, std::string_view label,
                                    const fs::path& file, const nlohmann::json& document,
                                    Holds holds) {
  return tool_file(tool, label, file).write_guarded(json_file_text(document), holds);
}

Result<std::optional<fs::path>> restore_file(std::string_view tool, std::string_view label,
                                             const fs::path& file) {
  return tool_file(tool, label, file).restore();
}

}  // namespace korvel
