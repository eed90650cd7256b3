#pragma once
// Reads a .env file the way Qwen Code's loader does, so the editor, the preview's masker and the
// status all see the same variables: an optional `export `, `NAME=` or `NAME: `, values in '…',
// "…" or `…` that may run over several lines (only "…" turns \n and \r into line breaks), and
// a bare value that ends at `#` or the line's end, trimmed. Of several assignments to one name
// the last counts.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

// One assignment; every position is a byte offset into the text that was read.
struct DotenvAssignment {
  std::string_view name;
  std::string value;               // as the loader gives it
  std::size_t line_begin = 0;      // its first line (after a byte order mark)
  std::size_t name_begin = 0;      // after leading blanks and `export `
  std::size_t value_begin = 0;     // the value as written, quotes included
  std::size_t value_end = 0;
  std::size_t content_begin = 0;   // between the quotes (the value itself when bare)
  std::size_t content_end = 0;
  char quote = 0;                  // '\'', '"', '`', or 0 for a bare value
  std::size_t line_end = 0;        // its last line's end, before the line break
  std::size_t next_line = 0;       // after that line break
};

// Every assignment of the text, in order; lines inside a quoted value belong to it.
[[nodiscard]] std::vector<DotenvAssignment> read_dotenv(std::string_view text);

// The value the last assignment to `name` gives; nullopt when none.
[[nodiscard]] std::optional<std::string> dotenv_value(std::string_view text, std::string_view name);

}  // namespace korvel
