#pragma once
// Strings as the text formats write them: JSON strings, TOML basic and literal strings, and .env
// values as read_dotenv reads them. What reads other programs' files decodes leniently and says
// where the text breaks the rules; what must agree with a strict parser refuses instead.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace korvel {

// The value of the `digits` hex digits at s[at]; nullopt when the text ends first or a byte is no
// hex digit.
[[nodiscard]] std::optional<char32_t> read_hex(std::string_view s, std::size_t at, std::size_t digits);

// --- JSON strings and TOML basic strings ---------------------------------------------------------

// The content of a JSON string or a TOML basic string, which escape alike: `"` and `\`, the
// short forms \b \t \n \f \r, and \u00XX for the other C0 controls and DEL; all else as it is.
[[nodiscard]] std::string escape_basic(std::string_view text);

// A TOML basic string, quotes included.
[[nodiscard]] std::string toml_basic_string(std::string_view text);

// The content between a JSON string's quotes, read leniently: an unknown escape gives its letter,
// a \u without four hex digits stays as written, an unpaired surrogate becomes U+FFFD. `strict`
// turns false where the content breaks JSON's rules.
[[nodiscard]] std::string decode_json_content(std::string_view raw, bool& strict);

// The content between a TOML basic string's delimiters, read as leniently; \e reads as ESC. In
// a multi-line string a line-ending backslash drops the line break and the white space after it
// (the line break right after the opening delimiter is the caller's to drop).
[[nodiscard]] std::string decode_toml_basic_content(std::string_view raw, bool multiline, bool& strict);

// A single-line TOML basic or literal string from its opening quote at s[i], escapes decoded,
// with i moved past its closing quote. Nullopt when it does not close, and for a basic string
// with an escape toml++ does not read (\e among them, unlike the lenient reader above) or one
// that is no Unicode scalar value: the Codex merge must read keys as the checker reads them.
[[nodiscard]] std::optional<std::string> read_toml_string(std::string_view s, std::size_t& i);

// --- .env values ---------------------------------------------------------------------------------

[[nodiscard]] bool is_dotenv_quote(char c);  // ' " `
// The blanks that part a line's tokens; a CR counts, so CRLF lines read as LF lines.
[[nodiscard]] bool is_dotenv_blank(char c);

// A quoted value's content as the reader gives it: only double quotes turn the two-byte \n and
// \r into line breaks; every other byte stays.
[[nodiscard]] std::string dotenv_unescape(std::string_view content, char quote);

// `value` between two `quote`s, or bare for 0; nothing is escaped, so see dotenv_fits.
[[nodiscard]] std::string dotenv_quoted(std::string_view value, char quote);

// Whether the reader surely reads dotenv_quoted(value, quote) back as `value`, written in the
// place of a value which only blanks and a comment follow on its line.
[[nodiscard]] bool dotenv_fits(char quote, std::string_view value);

}  // namespace korvel
