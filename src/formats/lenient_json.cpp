#include "formats/lenient_json.hpp"

#include "base/text.hpp"

namespace korvel {

namespace {

// String state shared by both passes: a quote opens and closes, a backslash escapes one char.
struct StringState {
  bool in_string = false;
  bool escaped = false;

  // Returns true when the byte belongs to a string (and so is copied as it is).
  bool step(char c) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      return true;
    }
    if (c == '"') {
      in_string = true;
      return true;
    }
    return false;
  }
};

struct Position {
  std::size_t line = 1;
  std::size_t column = 1;
};

// Line and column (from 1, counted in characters) of a byte offset.
Position position_of(std::string_view text, std::size_t offset) {
  Position p;
  std::size_t pos = 0;
  offset = std::min(offset, text.size());
  while (pos < offset) {
    if (text[pos] == '\n') {
      ++p.line;
      p.column = 1;
      ++pos;
      continue;
    }
    if (!decode_utf8(text, pos)) ++pos;
    ++p.column;
  }
  return p;
}

std::string at(std::string_view text, std::size_t offset) {
  auto p = position_of(text, offset);
  return " at line " + std::to_string(p.line) + " column " + std::to_string(p.column);
}

// Offset of the first container that opens deeper than the limit, or npos.
std::size_t too_deep_at(std::string_view text) {
  StringState strings;
  int depth = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (strings.step(c)) continue;
    if (c == '{' || c == '[') {
      if (++depth > kMaxJsonDepth) return i;
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return std::string_view::npos;
}

// The parser's own description, without the echo of the text it read (which may hold a key).
std::string describe(const nlohmann::json::parse_error& e) {
  std::string what = e.what();
  if (auto colon = what.find(": "); colon != std::string::npos) what = what.substr(colon + 2);
  if (auto echo = what.find("; last read: "); echo != std::string::npos) {
    auto expected = what.find("; expected ", echo);
    what.erase(echo, expected == std::string::npos ? std::string::npos : expected - echo);
  }
  return what;
}

// A byte of a number or a literal (true, false, null), which runs on into the next one.
bool is_bare_token_byte(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '+' ||
         c == '-';
}

}  // namespace

Result<std::string> strip_json_comments(std::string_view text, std::string_view label) {
  std::string out;
  out.reserve(text.size());
  StringState strings;
  std::size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (strings.step(c)) {
      out += c;
      ++i;
      continue;
    }
    if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
      auto end = text.find('\n', i + 2);
      out += '\n';
      i = end == std::string_view::npos ? text.size() : end + 1;
      continue;
    }
    if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      auto close = text.find("*/", i + 2);
      if (close == std::string_view::npos) {
        return std::unexpected(invalid(std::string(label) + ": unterminated block comment"));
      }
      bool lines = false;
      for (std::size_t k = i + 2; k < close; ++k) {
        if (text[k] == '\n') {
          out += '\n';
          lines = true;
        }
      }
      i = close + 2;
      // A comment separates what stands on either side: "2/**/13" is two numbers, not 213.
      if (!lines && !out.empty() && i < text.size() && is_bare_token_byte(out.back()) && is_bare_token_byte(text[i])) {
        out += ' ';
      }
      continue;
    }
    out += c;
    ++i;
  }
  if (strings.in_string) return std::unexpected(invalid(std::string(label) + ": unterminated string"));
  return out;
}

std::string strip_trailing_commas(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  StringState strings;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (strings.step(c) || c != ',') {
      out += c;
      continue;
    }
    std::size_t next = i + 1;
    while (next < text.size()) {
      std::size_t probe = next;
      auto ch = decode_utf8(text, probe);
      if (!ch || !is_unicode_white_space(*ch)) break;
      next = probe;
    }
    bool closes = next < text.size() && (text[next] == '}' || text[next] == ']');
    if (!closes) out += c;
  }
  return out;
}

Result<json> parse_strict_json(std::string_view text) {
  // Past the nesting limit only an earlier syntax error may be reported instead; the part
  // before the too-deep container is all that gets parsed.
  // nlohmann would skip a leading byte order mark; strict JSON does not allow one.
  if (text.starts_with("\xEF\xBB\xBF")) {
    return std::unexpected(invalid("expected value, found a byte order mark" + at(text, 0)));
  }
  std::size_t deep = too_deep_at(text);
  std::string_view parsed_part = deep == std::string_view::npos ? text : text.substr(0, deep);
  try {
    json document = json::parse(parsed_part.begin(), parsed_part.end(), nullptr, true, false);
    if (deep == std::string_view::npos) return document;
  } catch (const json::parse_error& e) {
    // The offset points just past the byte that failed.
    std::size_t offset = e.byte > 0 ? e.byte - 1 : 0;
    if (deep == std::string_view::npos || offset < deep) {
      return std::unexpected(invalid(describe(e) + at(text, offset)));
    }
  } catch (const json::out_of_range& e) {
    // A number too large for a double: nlohmann names the literal but not where it stands.
    std::string what = e.what();
    std::size_t offset = 0;
    if (auto open = what.find('\''); open != std::string::npos) {
      auto close = what.find('\'', open + 1);
      auto found = parsed_part.find(what.substr(open + 1, close - open - 1));
      if (found != std::string_view::npos) offset = found;
    }
    return std::unexpected(invalid("number out of range" + at(text, offset)));
  }
  return std::unexpected(invalid("recursion limit exceeded" + at(text, deep)));
}

namespace {

enum class Stage { Encoding, Comments, Syntax };
struct Unreadable {
  Stage stage;
  std::string reason;  // without the file's name
};

std::expected<json, Unreadable> read_lenient(std::string_view text, Bom bom) {
  // Positions in the error texts then count from the first character after the mark.
  if (bom == Bom::Skip && text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  if (!is_valid_utf8(text)) return std::unexpected(Unreadable{Stage::Encoding, "not valid UTF-8 text"});
  if (is_blank(text)) return json::object();
  auto without_comments = strip_json_comments(text, "");
  if (!without_comments) {
    std::string reason = without_comments.error().message;
    if (reason.starts_with(": ")) reason.erase(0, 2);
    return std::unexpected(Unreadable{Stage::Comments, std::move(reason)});
  }
  auto parsed = parse_strict_json(strip_trailing_commas(*without_comments));
  if (!parsed) return std::unexpected(Unreadable{Stage::Syntax, parsed.error().message});
  return std::move(*parsed);
}

}  // namespace

Result<json> parse_lenient_json(std::string_view text, const std::string& label, Bom bom) {
  auto read = read_lenient(text, bom);
  if (read) return std::move(*read);
  switch (read.error().stage) {
    case Stage::Encoding:
      return std::unexpected(invalid(label + " is " + read.error().reason));
    case Stage::Comments:
      return std::unexpected(invalid(label + ": " + read.error().reason));
    case Stage::Syntax:
      break;
  }
  return std::unexpected(invalid("Refusing to replace invalid config " + label + ": " + read.error().reason));
}

std::optional<std::string> lenient_json_problem(std::string_view text, Bom bom) {
  auto read = read_lenient(text, bom);
  if (!read) return read.error().reason;
  if (!read->is_object()) return std::string("its root is not an object");
  return std::nullopt;
}

Result<json*> object_member(json& document, const std::string& key) {
  if (!document.is_object()) return std::unexpected(invalid("Config root must be a JSON object"));
  auto it = document.find(key);
  if (it == document.end()) return &(document[key] = json::object());
  if (!it->is_object()) return std::unexpected(invalid("Config field " + key + " must be an object"));
  return &*it;
}

std::string json_file_text(const json& document) {
  return document.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

}  // namespace korvel
