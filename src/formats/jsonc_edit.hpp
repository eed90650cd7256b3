#pragma once
// Edits the text of a JSON or JSONC file in place, the way an editor's settings screen does:
// only the members named change; comments, member order, indentation, line endings (CRLF stays
// CRLF) and a byte order mark stay byte for byte.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "formats/json_lookup.hpp"

namespace korvel {

// The text with the member at `path` set to `value`. Objects missing on the way are created.
// An existing member keeps its place (of duplicate keys the last one, which readers use, is
// edited); a new member goes after the object's last member with that member's indentation
// (the object's own plus two spaces when it was empty, one line per member). A value that is
// an object or array is written over several lines, indented with the file's own step, with
// the file's line ending. Empty or white-space-only text starts as the written form: two-space
// indentation, LF and a final newline. `label` names the file in the error texts: the lenient
// reader's texts for text that does not parse, "Config root must be a JSON object", and
// "Config field <key> must be an object" for a step on the way that is not an object.
[[nodiscard]] Result<std::string> jsonc_set(std::string_view text, const MemberPath& path,
                                            const nlohmann::json& value, const std::string& label);

// The text without the member at `path` (every duplicate of it), its line and its separating
// comma gone too; the text unchanged when the member is absent. Errors as jsonc_set.
[[nodiscard]] Result<std::string> jsonc_remove(std::string_view text, const MemberPath& path,
                                               const std::string& label);

// The array at `path` (created when missing) loses every element for which `ours` is true and
// gains `added` after its last remaining element, one per line with that element's indentation
// (the array's own plus the file's step when it is empty). The other elements and the comments
// between them stay. "Config field <key> must be an array" when the member is something else.
[[nodiscard]] Result<std::string> jsonc_replace_elements(
    std::string_view text, const MemberPath& path, const std::function<bool(const nlohmann::json&)>& ours,
    const std::vector<nlohmann::json>& added, const std::string& label);

}  // namespace korvel
