/*
 * Turns text into the quoted forms of JSON, TOML and .env files and back. The lenient and the
 * strict reader share the escape tables and read_hex, with an Escapes value choosing the dialect,
 * but part ways on bad input: decode_lenient goes on and clears `strict`, while read_toml_basic
 * gives up with nullopt. The .env functions stand apart because their writer escapes nothing:
 * dotenv_fits has to accept a value and its quote before the text from dotenv_quoted can be relied
 * on to read back.
 */
#include "formats/string_literals.hpp"

#include "base/text.hpp"

namespace korvel {

namespace {

// Which escapes a backslash may start.
enum class Escapes { Json, Toml, TomlAndE };

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The byte a one-letter escape stands for.
std::optional<char> short_escape(char letter, Escapes set) {
  switch (letter) {
    case 'b': return '\b';
    case 't': return '\t';
    case 'n': return '\n';
    case 'f': return '\f';
    case 'r': return '\r';
    case '"': return '"';
    case '\\': return '\\';
    case '/':
      if (set == Escapes::Json) return '/';
      break;
    case 'e':
      if (set == Escapes::TomlAndE) return '\x1b';
      break;
    default: break;
  }
  return std::nullopt;
}

// How many hex digits follow the letter of a \u-like escape; 0 for any other letter.
std::size_t hex_digits(char letter, Escapes set) {
  if (letter == 'u') return 4;
  if (letter == 'U' && set != Escapes::Json) return 8;
  return 0;
}

bool is_scalar_value(char32_t c) { return c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF); }

// A surrogate or a value past 0x10FFFF has no valid UTF-8 form, so U+FFFD is written in its place.
void append_scalar(std::string& out, char32_t c) { append_utf8(out, is_scalar_value(c) ? c : 0xFFFD); }

// A byte that may stand unescaped in the content.
bool allowed_raw(char c, Escapes set, bool multiline) {
  // Where char is signed, UTF-8 bytes from 0x80 up are negative and would pass for control
  // characters without this cast.
  auto u = static_cast<unsigned char>(c);
  if (set == Escapes::Json) return u >= 0x20;
  return !((u < 0x20 || u == 0x7F) && c != '\t' && !(multiline && (c == '\n' || c == '\r')));
}

// The end of the white space after a backslash at raw[i] that ends a line, or 0 when no line
// break follows the backslash's blanks.
std::size_t line_ending_backslash(std::string_view raw, std::size_t i) {
  std::size_t k = i + 1;
  while (k < raw.size() && (raw[k] == ' ' || raw[k] == '\t')) ++k;
  if (k >= raw.size() || (raw[k] != '\n' && raw[k] != '\r')) return 0;
  while (k < raw.size() && (raw[k] == ' ' || raw[k] == '\t' || raw[k] == '\n' || raw[k] == '\r')) ++k;
  // The backslash and at least one line break lie before k, so a real end is never 0 and cannot be
  // mistaken for "none".
  return k;
}

std::string decode_lenient(std::string_view raw, Escapes set, bool multiline, bool& strict) {
  std::string out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c != '\\' || i + 1 >= raw.size()) {
      // A backslash as the last byte has nothing to escape: it is kept, but breaks the rules like
      // a raw control character.
      if (c == '\\' || !allowed_raw(c, set, multiline)) strict = false;
      out += c;
      continue;
    }
    if (multiline) {
      // Tried before the letter escapes, which would take the blank or line break after the
      // backslash for an unknown escape.
      if (std::size_t end = line_ending_backslash(raw, i)) {
        // The loop's own ++i then lands on end. With a backslash at 1, a line feed at 2 and spaces
        // at 3 and 4, end is 5, i becomes 4 and reading goes on at 5.
        i = end - 1;
        continue;
      }
    }
    char e = raw[++i];
    if (auto simple = short_escape(e, set)) {
      out += *simple;
      continue;
    }
    std::size_t digits = hex_digits(e, set);
    auto value = digits != 0 ? read_hex(raw, i + 1, digits) : std::nullopt;
    if (!value) {
      // An unknown escape gives its letter; a \u without its digits stays as written.
      strict = false;
      if (digits != 0) out += '\\';
      out += e;
      continue;
    }
    // i now stands on the last digit, so a second escape would have its backslash at i + 1 and its
    // digits from i + 3.
    i += digits;
    char32_t c32 = *value;
    if (set == Escapes::Json && c32 >= 0xD800 && c32 <= 0xDBFF && raw.substr(i + 1, 2) == "\\u") {
      auto low = read_hex(raw, i + 3, 4);
      if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
        c32 = 0x10000 + ((c32 - 0xD800) << 10) + (*low - 0xDC00);
        i += 6;
      }
    }
    // Catches a surrogate left without its partner, and an eight-digit TOML escape past the
    // Unicode range.
    if (!is_scalar_value(c32)) strict = false;
    append_scalar(out, c32);
  }
  return out;
}

// Expects i on the opening quote. After a nullopt i stays wherever reading stopped, so it is of
// use only on success.
std::optional<std::string> read_toml_basic(std::string_view s, std::size_t& i) {
  std::string out;
  for (++i; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') {
      ++i;
      return out;
    }
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i >= s.size()) return std::nullopt;
    // The plain Toml set has no \e, which therefore finds no hex digits below either and ends in
    // nullopt.
    if (auto simple = short_escape(s[i], Escapes::Toml)) {
      out += *simple;
      continue;
    }
    std::size_t digits = hex_digits(s[i], Escapes::Toml);
    if (digits == 0) return std::nullopt;
    auto value = read_hex(s, i + 1, digits);
    if (!value || !is_scalar_value(*value)) return std::nullopt;
    append_utf8(out, *value);
    i += digits;
  }
  return std::nullopt;
}

}  // namespace

std::optional<char32_t> read_hex(std::string_view s, std::size_t at, std::size_t digits) {
  // The first test keeps the subtraction from wrapping around; at + digits could overflow instead.
  if (at > s.size() || digits > s.size() - at) return std::nullopt;
  char32_t value = 0;
  for (std::size_t i = at; i < at + digits; ++i) {
    int digit = hex_digit(s[i]);
    if (digit < 0) return std::nullopt;
    // 41 gives 4, then 4 * 16 + 1 = 65. Eight digits fill the 32 bits; more would push the first
    // ones out.
    value = value * 16 + static_cast<char32_t>(digit);
  }
  return value;
}

std::string escape_basic(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (u < 0x20 || u == 0x7F) {
          out += "\\u00";
          out += kHex[u >> 4];
          out += kHex[u & 0xF];
        } else {
          out += c;
        }
    }
  }
  return out;
}

std::string toml_basic_string(std::string_view text) {
  std::string out = "\"";
  out += escape_basic(text);
  out += '"';
  return out;
}

// `strict` is only ever cleared, so the caller sets it to true first and may gather several
// strings in one flag.
std::string decode_json_content(std::string_view raw, bool& strict) {
  return decode_lenient(raw, Escapes::Json, false, strict);
}

std::string decode_toml_basic_content(std::string_view raw, bool multiline, bool& strict) {
  return decode_lenient(raw, Escapes::TomlAndE, multiline, strict);
}

std::optional<std::string> read_toml_string(std::string_view s, std::size_t& i) {
  if (i >= s.size()) return std::nullopt;
  if (s[i] == '"') return read_toml_basic(s, i);
  if (s[i] != '\'') return std::nullopt;
  auto close = s.find('\'', i + 1);
  if (close == std::string_view::npos) return std::nullopt;
  // Literal strings have no escapes, so the first apostrophe closes. For 'ab' at 0, close is 3,
  // the content is the 2 bytes from 1, and i becomes 4.
  std::string out(s.substr(i + 1, close - i - 1));
  i = close + 1;
  return out;
}

bool is_dotenv_quote(char c) { return c == '\'' || c == '"' || c == '`'; }

bool is_dotenv_blank(char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v' || c == '\r'; }

std::string dotenv_unescape(std::string_view content, char quote) {
  if (quote != '"') return std::string(content);
  std::string out;
  out.reserve(content.size());
  for (std::size_t i = 0; i < content.size(); ++i) {
    // A backslash does not shield another: of two backslashes and an n, the first is copied and
    // the second still makes a line break.
    if (content[i] == '\\' && i + 1 < content.size() && (content[i + 1] == 'n' || content[i + 1] == 'r')) {
      out += content[i + 1] == 'n' ? '\n' : '\r';
      ++i;
    } else {
      out += content[i];
    }
  }
  return out;
}

std::string dotenv_quoted(std::string_view value, char quote) {
  if (quote == 0) return std::string(value);
  std::string out(1, quote);
  out.append(value).push_back(quote);
  return out;
}

bool dotenv_fits(char quote, std::string_view value) {
  if (value.find_first_of("\n\r") != std::string_view::npos) return false;
  if (quote == 0) {
    // A bare value is trimmed, ends at `#`, and loses quotes it starts and ends with.
    return value.find('#') == std::string_view::npos &&
           (value.empty() ||
            (!is_dotenv_blank(value.front()) && !is_dotenv_blank(value.back()) && !is_dotenv_quote(value.front())));
  }
  // A backslash before the closing quote would escape it.
  if (value.find(quote) != std::string_view::npos || value.ends_with('\\')) return false;
  // Within double quotes dotenv_unescape would change such a value: C:\new would come back with a
  // line break in place of \n.
  return quote != '"' || (value.find("\\n") == std::string_view::npos && value.find("\\r") == std::string_view::npos);
}

}  // namespace korvel
