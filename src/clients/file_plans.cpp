/*
 * Turns an edit of a client's file into a plan entry without writing anything. Each planner starts
 * from base_entry, which reads the current bytes, then sets `after` from the edit or from a whole
 * document. Failures do not leave as a Result: they are stored in the entry's `error`, with
 * `after` not set, so a caller must look there first.
 */
#include "clients/file_plans.hpp"

#include "base/text.hpp"
#include "formats/lenient_json.hpp"
#include "store/files.hpp"

namespace korvel {

// A missing file is a success with nullopt, which keeps it apart from an empty file and from a
// failed read.
Result<std::optional<std::string>> read_current(const fs::path& path) {
  if (!path_exists(path)) return std::optional<std::string>();
  auto bytes = read_file_bytes(path);
  if (!bytes) return std::unexpected(bytes.error());
  return std::optional<std::string>(std::move(*bytes));
}

namespace {

// The entry with the file's current bytes as `before`, or the read's error.
PlannedFile base_entry(std::string_view tool, const ManagedFile& file, Holds holds) {
  PlannedFile entry{.path = file.path(),
                    .policy = file.policy(tool),
                    .mode = ApplyMode::Write,
                    .holds = holds,
                    .kind = file.kind,
                    .credentials = file.credentials};
  if (auto current = read_current(entry.path)) {
    entry.before = std::move(*current);
  } else {
    entry.error = current.error();
  }
  return entry;
}

}  // namespace

PlannedFile plan_json_edit(std::string_view tool, const ManagedFile& file,
                           const std::function<Status(json&)>& edit, Holds holds) {
  PlannedFile entry = base_entry(tool, file, holds);
  // After a failed read the edit is not called, as it would take an unreadable file for a missing
  // one.
  if (entry.error) return entry;
  // A missing file starts as {}, so `edit` gets an object to fill.
  auto document = entry.before ? parse_lenient_json(*entry.before, path_text(entry.path))
                               : Result<json>(json::object());
  if (!document) {
    entry.error = document.error();
    return entry;
  }
  // An edit may fail halfway; it worked on a local copy, so its partial changes are dropped here.
  if (auto changed = edit(*document); !changed) {
    entry.error = changed.error();
    return entry;
  }
  entry.after = json_file_text(*document);
  return entry;
}

PlannedFile plan_text_edit(std::string_view tool, const ManagedFile& file,
                           const std::function<Result<std::string>(std::string_view)>& edit,
                           Holds holds) {
  PlannedFile entry = base_entry(tool, file, holds);
  if (entry.error) return entry;
  // The edit sees the same empty text for a missing and an empty file; only `before` tells them
  // apart.
  auto edited = edit(entry.before ? std::string_view(*entry.before) : std::string_view());
  if (!edited) {
    entry.error = edited.error();
  } else {
    entry.after = std::move(*edited);
  }
  return entry;
}

PlannedFile plan_json_document(std::string_view tool, const ManagedFile& file, const json& document,
                               Holds holds) {
  // The old content does not shape the new one, but it is still read to fill `before`, and a
  // failed read still stops the entry.
  PlannedFile entry = base_entry(tool, file, holds);
  if (!entry.error) entry.after = json_file_text(document);
  return entry;
}

}  // namespace korvel
