#include "clients/tool_files.hpp"

#include "base/text.hpp"
#include "clients/lenient_json.hpp"
#include "store/write_lock.hpp"

namespace korvel {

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

Result<fs::path> edit_json_guarded(std::string_view tool, std::string_view label,
                                   const fs::path& file,
                                   const std::function<Status(nlohmann::json&)>& edit, Holds holds,
                                   std::optional<WriteLock>& lock) {
  auto read_and_edit = [&]() -> Result<json> {
    auto document = read_lenient_json(file);
    if (!document) return document;
    if (auto changed = edit(*document); !changed) return std::unexpected(changed.error());
    return document;
  };
  if (!lock) {
    if (auto checked = read_and_edit(); !checked) return std::unexpected(checked.error());
    auto held = WriteLock::acquire();
    if (!held) return std::unexpected(held.error());
    lock.emplace(std::move(*held));
  }
  auto document = read_and_edit();
  if (!document) return std::unexpected(document.error());
  return write_json_guarded(tool, label, file, *document, holds);
}

Result<std::optional<fs::path>> restore_file(std::string_view tool, std::string_view label,
                                             const fs::path& file) {
  return tool_file(tool, label, file).restore();
}

namespace {

// The document without `member`; a document that is not an object stays as it is.
json without(json document, std::string_view member) {
  if (document.is_object()) document.erase(std::string(member));
  return document;
}

}  // namespace

Result<std::optional<fs::path>> restore_member(std::string_view tool, std::string_view label,
                                               const fs::path& file, std::string_view member) {
  const ReversibleFile reversible = tool_file(tool, label, file);
  if (!reversible.has_first_state()) return std::optional<fs::path>();
  auto lock = WriteLock::acquire();
  if (!lock) return std::unexpected(lock.error());
  auto first_bytes = reversible.first_content();
  if (!first_bytes) return std::unexpected(first_bytes.error());
  auto current = read_lenient_json(file);
  std::optional<json> first = json::object();  // a file that did not exist had no members
  if (*first_bytes) {
    auto parsed = parse_lenient_json(**first_bytes, path_text(reversible.pristine_path()));
    first = parsed ? std::optional<json>(std::move(*parsed)) : std::nullopt;
  }
  const bool whole_file = !path_exists(file) || !current || !first ||
                          without(*current, member) == without(*first, member);
  if (whole_file) return reversible.restore();

  // The user or another extension changed the file since: only our member goes back.
  json kept = *current;
  const std::string key(member);
  if (first->is_object() && first->contains(key)) {
    kept[key] = (*first)[key];
  } else {
    kept.erase(key);
  }
  if (auto done = reversible.put_back(json_file_text(kept)); !done) {
    return std::unexpected(done.error());
  }
  return std::optional<fs::path>(reversible.first_state_path());
}

}  // namespace korvel
