#include "formats/dotenv_read.hpp"

#include "formats/string_literals.hpp"

namespace korvel {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

bool is_name_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '.' || c == '-';
}

std::size_t line_end_at(std::string_view text, std::size_t pos) {
  auto nl = text.find('\n', pos);
  return nl == std::string_view::npos ? text.size() : nl;
}

// After a closing quote only blanks and a comment may follow on its line.
bool ends_the_line(std::string_view text, std::size_t pos) {
  while (pos < text.size() && is_dotenv_blank(text[pos])) ++pos;
  return pos == text.size() || text[pos] == '\n' || text[pos] == '#';
}

// The closing quote of a value opened at `open`: the first one no backslash escapes, else the
// last escaped one (its backslash then belongs to the value) that ends the line. A quote that
// is never closed makes the value bare.
std::optional<std::size_t> closing_quote(std::string_view text, std::size_t open) {
  const char q = text[open];
  std::vector<std::size_t> escaped;
  std::size_t i = open + 1;
  while (i < text.size()) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == q) {
      escaped.push_back(i + 1);
      i += 2;
    } else if (text[i] == q) {
      if (ends_the_line(text, i + 1)) return i;
      break;
    } else {
      ++i;
    }
  }
  for (auto it = escaped.rbegin(); it != escaped.rend(); ++it) {
    if (ends_the_line(text, *it + 1)) return *it;
  }
  return std::nullopt;
}

// NAME, then blanks and '=', or ':' and a blank; the position after the separator or npos.
std::size_t assignment_at(std::string_view text, std::size_t from, std::size_t eol, std::string_view& name) {
  std::size_t q = from;
  while (q < eol && is_name_byte(text[q])) ++q;
  if (q == from) return std::string_view::npos;
  name = text.substr(from, q - from);
  // The blank after a colon is on the line: a CR there belongs to the line break.
  if (q + 1 < eol && text[q] == ':' && is_dotenv_blank(text[q + 1]) && text[q + 1] != '\r') return q + 1;
  while (q < eol && is_dotenv_blank(text[q])) ++q;
  if (q < eol && text[q] == '=') return q + 1;
  return std::string_view::npos;
}

}  // namespace

std::vector<DotenvAssignment> read_dotenv(std::string_view text) {
  std::vector<DotenvAssignment> out;
  std::size_t pos = text.starts_with(kUtf8Bom) ? kUtf8Bom.size() : 0;
  while (pos < text.size()) {
    const std::size_t eol = line_end_at(text, pos);
    const std::size_t next = eol < text.size() ? eol + 1 : eol;
    std::size_t p = pos;
    while (p < eol && is_dotenv_blank(text[p])) ++p;
    std::string_view name;
    std::size_t name_at = p;
    std::size_t after = std::string_view::npos;
    if (text.substr(p, 6) == "export" && p + 6 < eol && is_dotenv_blank(text[p + 6])) {
      std::size_t q = p + 6;
      while (q < eol && is_dotenv_blank(text[q])) ++q;
      after = assignment_at(text, q, eol, name);
      if (after != std::string_view::npos) name_at = q;
    }
    if (after == std::string_view::npos) after = assignment_at(text, p, eol, name);
    if (after == std::string_view::npos) {
      pos = next;
      continue;
    }
    DotenvAssignment a{.name = name, .value = {}, .line_begin = pos, .name_begin = name_at};
    std::size_t v = after;
    while (v < eol && is_dotenv_blank(text[v])) ++v;
    a.value_begin = v;
    std::optional<std::size_t> close;
    if (v < eol && is_dotenv_quote(text[v])) close = closing_quote(text, v);
    if (close) {
      a.quote = text[v];
      a.content_begin = v + 1;
      a.content_end = *close;
      a.value_end = *close + 1;
      a.line_end = line_end_at(text, *close);
    } else {
      std::size_t end = v;
      while (end < eol && text[end] != '#') ++end;
      while (end > v && is_dotenv_blank(text[end - 1])) --end;
      a.value_end = end;
      a.content_begin = v;
      a.content_end = end;
      // A bare value that starts and ends with one kind of quote loses them.
      if (end - v >= 2 && is_dotenv_quote(text[v]) && text[end - 1] == text[v]) {
        a.quote = text[v];
        a.content_begin = v + 1;
        a.content_end = end - 1;
      }
      a.line_end = eol;
    }
    a.value = dotenv_unescape(text.substr(a.content_begin, a.content_end - a.content_begin), a.quote);
    a.next_line = a.line_end < text.size() ? a.line_end + 1 : a.line_end;
    if (a.line_end > a.line_begin && text[a.line_end - 1] == '\r') --a.line_end;
    pos = a.next_line;
    out.push_back(std::move(a));
  }
  return out;
}

std::optional<std::string> dotenv_value(std::string_view text, std::string_view name) {
  std::optional<std::string> value;
  for (auto& a : read_dotenv(text)) {
    if (a.name == name) value = std::move(a.value);
  }
  return value;
}

}  // namespace korvel
