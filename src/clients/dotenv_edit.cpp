/*
 * Reads and changes single variables in .env text without touching the bytes around them. lines_of
 * cuts the text into lines with their offsets, and the public functions look a name up in that
 * list. Reading passes the raw value through unquote; writing goes through put, which copies the
 * text before and after the replaced part unchanged. Both sides take the last line for a name, so
 * a value that was set is the one read back. Everything works on strings; no file is opened here.
 */
#include "clients/dotenv_edit.hpp"

#include <vector>

namespace korvel {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

bool is_blank_byte(char c) { return c == ' ' || c == '\t'; }

// One line of the file and, when it sets a variable, where its parts stand.
struct Line {
  // Offsets count from the start of the whole text, byte order mark included. The two views point
  // into that text, so it must outlive the Line.
  std::size_t begin = 0;
  std::size_t content_end = 0;  // before the line break ("\n" or "\r\n")
  std::size_t end = 0;          // after the line break
  std::string_view name{};      // empty: not a variable line
  std::size_t prefix_end = 0;   // the leading white space and `export ` end here
  std::string_view raw_value{};
};

// The lines cover the text without gaps: each begins where the one before ended, and dotenv_remove
// relies on that to copy the rest exactly. In "A=1\r\nB=2" the first line has begin 0, content_end
// 3 and end 5; the second has begin 5, and both its ends are 8.
std::vector<Line> lines_of(std::string_view text) {
  std::vector<Line> lines;
  std::size_t begin = 0;
  while (begin < text.size()) {
    Line line;
    line.begin = begin;
    auto nl = text.find('\n', begin);
    line.end = nl == std::string_view::npos ? text.size() : nl + 1;
    line.content_end = nl == std::string_view::npos ? text.size() : nl;
    if (line.content_end > begin && text[line.content_end - 1] == '\r') --line.content_end;
    std::string_view content = text.substr(begin, line.content_end - begin);

    std::size_t p = 0;
    // Without this skip the mark would become part of the first variable's name and no lookup
    // would find it.
    if (begin == 0 && content.starts_with(kBom)) p = kBom.size();
    while (p < content.size() && is_blank_byte(content[p])) ++p;
    // NAME, optional blanks, '='; from `from`. Returns the position after '=' or npos.
    auto assignment = [&](std::size_t from, std::string_view& name) -> std::size_t {
      std::size_t q = from;
      while (q < content.size() && !is_blank_byte(content[q]) && content[q] != '=' && content[q] != '#') ++q;
      // An empty name covers comment lines too, since the scan stops at '#' at once.
      if (q == from) return std::string_view::npos;
      // Set even when no '=' follows, so the caller must go by the returned position, not by the
      // name.
      name = content.substr(from, q - from);
      while (q < content.size() && is_blank_byte(content[q])) ++q;
      if (q >= content.size() || content[q] != '=') return std::string_view::npos;
      return q + 1;
    };
    std::string_view name;
    std::size_t value_at = std::string_view::npos;
    std::size_t name_at = p;
    // The word counts as a prefix only with a blank after it, so "exporter=1" sets exporter.
    if (content.substr(p).starts_with("export") && p + 6 < content.size() && is_blank_byte(content[p + 6])) {
      std::size_t q = p + 6;
      while (q < content.size() && is_blank_byte(content[q])) ++q;
      value_at = assignment(q, name);
      if (value_at != std::string_view::npos) name_at = q;
    }
    // Second try with the word itself as the name: in "export =1" nothing stands between the
    // blanks and '=', so the line sets a variable called export.
    if (value_at == std::string_view::npos) value_at = assignment(p, name);
    if (value_at != std::string_view::npos) {
      line.name = name;
      // For "  export A=1" at the start of the text this is 9, the offset of the A.
      line.prefix_end = begin + name_at;
      line.raw_value = content.substr(value_at);
    }
    lines.push_back(line);
    begin = line.end;
  }
  return lines;
}

// Undoes what quoted writes, and also reads values written by hand. Whatever follows a closing
// quote is dropped.
std::string unquote(std::string_view raw) {
  std::size_t p = 0;
  while (p < raw.size() && is_blank_byte(raw[p])) ++p;
  raw.remove_prefix(p);
  // Single quotes know no escapes: the value runs to the next single quote. Without one, the text
  // is read as a bare value with its opening quote kept.
  if (raw.starts_with('\'')) {
    auto close = raw.find('\'', 1);
    if (close != std::string_view::npos) return std::string(raw.substr(1, close - 1));
  } else if (raw.starts_with('"')) {
    std::string out;
    for (std::size_t i = 1; i < raw.size(); ++i) {
      char c = raw[i];
      if (c == '"') return out;
      if (c == '\\' && i + 1 < raw.size()) {
        char next = raw[i + 1];
        // Only \\, \", \n and \r are escapes; before another character the backslash stays in the
        // value.
        if (next == '\\' || next == '"') {
          out += next;
          ++i;
          continue;
        }
        if (next == 'n' || next == 'r') {
          out += next == 'n' ? '\n' : '\r';
          ++i;
          continue;
        }
      }
      out += c;
    }
    // No closing quote: read as a bare value.
  }
  // Bare: a comment starts at a '#' after a blank; trailing blanks go.
  std::string_view value = raw;
  // A '#' inside a word belongs to the value: "a#b # note" gives "a#b".
  for (std::size_t i = 1; i < value.size(); ++i) {
    if (value[i] == '#' && is_blank_byte(value[i - 1])) {
      value = value.substr(0, i);
      break;
    }
  }
  while (!value.empty() && is_blank_byte(value.back())) value.remove_suffix(1);
  return std::string(value);
}

// The first line break decides for the whole text; text without one gets "\n".
std::string_view line_ending_of(std::string_view text) {
  auto nl = text.find('\n');
  return nl != std::string_view::npos && nl > 0 && text[nl - 1] == '\r' ? "\r\n" : "\n";
}

// True for the empty value as well, which is therefore written as NAME= without quotes.
bool is_bare(std::string_view value) {
  for (unsigned char c : value) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              std::string_view("-_.:/+=@").find(static_cast<char>(c)) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

// A line break inside single quotes would end the line, so such values take double quotes
// with the break escaped.
std::string quoted(std::string_view value) {
  // Picks the plainest form that unquote reads back unchanged: abc stays bare, a b becomes 'a b',
  // and it's becomes "it's". Single quotes come before double ones because nothing inside them
  // needs an escape.
  if (is_bare(value)) return std::string(value);
  if (value.find_first_of("'\r\n") == std::string_view::npos) {
    // Appended: GCC 12 reports a false -Wrestrict on "literal" + std::string&&.
    std::string out = "'";
    out.append(value).append("'");
    return out;
  }
  std::string out = "\"";
  for (char c : value) {
    if (c == '\\' || c == '"') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

}  // namespace

std::optional<std::string> dotenv_value(std::string_view text, std::string_view name) {
  std::optional<std::string> value;
  for (const auto& line : lines_of(text)) {
    // No break here: a later line for the name overwrites the earlier value.
    if (!line.name.empty() && line.name == name) value = unquote(line.raw_value);
  }
  return value;
}

namespace {

// Replaces the last line for `name` from `keep_from(line)` to the line's end, or appends `line`.
template <class KeepFrom>
std::string put(std::string_view text, std::string_view name, std::string_view replacement, KeepFrom keep_from) {
  auto lines = lines_of(text);
  // Searched from the end, so with duplicates the line that counts is the one changed.
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
    if (line->name.empty() || line->name != name) continue;
    std::string out(text.substr(0, keep_from(*line)));
    out += replacement;
    // Starts at the old line break, so that stays as it was; a comment after the old value goes
    // with the value.
    out += text.substr(line->content_end);
    return out;
  }
  const std::string_view eol = line_ending_of(text);
  std::string out(text);
  // Ends an unfinished last line first, or the new variable would run into it: "A=1" plus B=2
  // gives "A=1\nB=2\n".
  if (!out.empty() && !out.ends_with('\n')) out += eol;
  out += replacement;
  out += eol;
  return out;
}

// Leaves the byte order mark out of the line, so a copied line does not carry it and a replaced
// first line does not lose it.
std::size_t content_begin(std::string_view text, const Line& line) {
  return line.begin == 0 && text.starts_with(kBom) ? kBom.size() : line.begin;
}

}  // namespace

std::string dotenv_set(std::string_view text, std::string_view name, std::string_view value) {
  // The line keeps its leading white space and `export ` prefix.
  return put(text, name, std::string(name) + "=" + quoted(value), [](const Line& line) { return line.prefix_end; });
}

std::optional<std::string> dotenv_line(std::string_view text, std::string_view name) {
  std::optional<std::string> found;
  for (const auto& line : lines_of(text)) {
    if (line.name.empty() || line.name != name) continue;
    auto begin = content_begin(text, line);
    found = std::string(text.substr(begin, line.content_end - begin));
  }
  return found;
}

// Replaces from the line's first byte, `export ` included, because a line from dotenv_line brings
// its own prefix.
std::string dotenv_put_line(std::string_view text, std::string_view name, std::string_view line) {
  return put(text, name, line, [&](const Line& l) { return content_begin(text, l); });
}

// Drops all lines for the name, not just the last; otherwise an earlier duplicate would take
// effect.
std::string dotenv_remove(std::string_view text, std::string_view name) {
  std::string out;
  out.reserve(text.size());
  for (const auto& line : lines_of(text)) {
    if (!line.name.empty() && line.name == name) {
      // The mark belongs to the file, not to the variable, so it outlives the first line.
      if (line.begin == 0 && text.starts_with(kBom)) out += kBom;
      continue;
    }
    out += text.substr(line.begin, line.end - line.begin);
  }
  return out;
}

}  // namespace korvel
