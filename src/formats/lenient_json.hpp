#pragma once
// Reads the hand-edited JSON files of other applications: comments and trailing commas are
// accepted, anything else that strict JSON refuses is refused, so a file we cannot parse is
// never replaced.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.hpp"

namespace korvel {

using json = nlohmann::json;

inline constexpr int kMaxJsonDepth = 127;

// A UTF-8 byte order mark: refused like any other byte the parser does not take, or skipped
// (the files the connector edits in place keep theirs).
enum class Bom { Refuse, Skip };

// Text holding only white space: an empty object. Any root type is returned. `label` names the
// text in the error texts.
[[nodiscard]] Result<json> parse_lenient_json(std::string_view text, const std::string& label,
                                              Bom bom = Bom::Refuse);

// Why the text does not read as a JSON object (comments and trailing commas allowed), in the
// reader's words and without a file's name; nullopt when it does.
[[nodiscard]] std::optional<std::string> lenient_json_problem(std::string_view text, Bom bom = Bom::Skip);

// The two cleaning passes; `label` names the file in the error texts.
[[nodiscard]] Result<std::string> strip_json_comments(std::string_view text, std::string_view label);
[[nodiscard]] std::string strip_trailing_commas(std::string_view text);

// Strict parse with the nesting limit; the error text ends in " at line L column C".
[[nodiscard]] Result<json> parse_strict_json(std::string_view text);

// The object member under `key` for editing, inserted empty when missing.
[[nodiscard]] Result<json*> object_member(json& document, const std::string& key);

// The written form of client files: two-space indent, keys in byte order, one final line feed.
[[nodiscard]] std::string json_file_text(const json& document);

}  // namespace korvel
