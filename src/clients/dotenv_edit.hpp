#pragma once
// Edits one variable of a .env file in place: every other line, comment and line ending stays.
// `NAME=value`, `export NAME=value` and values in single or double quotes are recognised; of
// several lines for one name the last one counts, as the readers of these files take it.
#include <optional>
#include <string>
#include <string_view>

namespace korvel {

// The value the file gives `name`, unquoted; nullopt when no line sets it.
[[nodiscard]] std::optional<std::string> dotenv_value(std::string_view text, std::string_view name);

// The text with the last line for `name` replaced by `NAME=value` (its `export ` prefix kept),
// or that line added at the end (after a line ending of the file's own kind when the text does
// not end with one). A value of other bytes than letters, digits and "-_.:/+=@" is quoted.
[[nodiscard]] std::string dotenv_set(std::string_view text, std::string_view name,
                                     std::string_view value);

// The text without any line for `name`.
[[nodiscard]] std::string dotenv_remove(std::string_view text, std::string_view name);

// The last line for `name` as it is written (without its line break); nullopt when none.
[[nodiscard]] std::optional<std::string> dotenv_line(std::string_view text, std::string_view name);

// The text with the last line for `name` replaced by `line`, whole, or `line` added at the end
// as dotenv_set adds one: a restore puts back the first file's own line, quoting and all.
[[nodiscard]] std::string dotenv_put_line(std::string_view text, std::string_view name, std::string_view line);

}  // namespace korvel
