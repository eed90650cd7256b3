#pragma once
// Edits one variable of a .env file in place: every other line, comment and line ending stays.
// The file is read as formats/dotenv_read.hpp reads it, so an edit takes whole assignments
// (a quoted value may run over several lines) and never a line inside another variable's value.
// Every edit is read back: one that would change what another variable reads is refused.
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "formats/dotenv_read.hpp"

namespace korvel {

// The text with the last assignment to `name` replaced by `NAME=value` (its leading blanks and
// `export ` kept), or that line added at the end: after a line ending of the file's own kind,
// and with one only when the text ended with one, so a later removal gives the text back. A
// value of other bytes than letters, digits and "-_.:/+=@" is quoted, in single quotes or, when
// it holds one, in double quotes; a value that no quoting keeps as it is in both .env readers
// and `sh` (a control character, both quotes, `$`, a backquote or a backslash in double
// quotes) is refused.
[[nodiscard]] Result<std::string> dotenv_set(std::string_view text, std::string_view name,
                                             std::string_view value);

// The text without any assignment to `name`. When the last line goes and the text ended
// without a line break, the break before it goes too.
[[nodiscard]] Result<std::string> dotenv_remove(std::string_view text, std::string_view name);

// The last assignment to `name` as it is written (all its lines, without the last line break);
// nullopt when none.
[[nodiscard]] std::optional<std::string> dotenv_line(std::string_view text, std::string_view name);

// The text with the last assignment to `name` replaced by `line`, whole, or `line` added at the
// end as dotenv_set adds one: a restore puts back the first file's own assignment, quoting and all.
[[nodiscard]] Result<std::string> dotenv_put_line(std::string_view text, std::string_view name,
                                                  std::string_view line);

}  // namespace korvel
