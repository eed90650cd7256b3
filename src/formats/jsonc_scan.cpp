/*
 * Turns raw text into byte offsets without building a document. scan lists the items of one
 * container, stepping over the gaps between tokens with skip and leaping over each value with
 * value_end, so a nested container is read only by another scan at its own bracket. Text that
 * breaks the expected shape ends in a thrown Unexpected, while the line helpers below work from
 * any offset without needing a token there. The scanner keeps only a view, so the text must
 * outlive it.
 */
#include "formats/jsonc_scan.hpp"

#include <nlohmann/json.hpp>

namespace korvel::jsonc {

bool is_blank_byte(char c) { return c == ' ' || c == '\t'; }

std::size_t Scanner::skip(std::size_t p) const {
  while (p < s_.size()) {
    char c = s_[p];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++p;
    } else if (c == '/' && p + 1 < s_.size() && s_[p + 1] == '/') {
      // Stops on the line feed itself, which the next round takes as white space.
      p = s_.find('\n', p + 2);
      if (p == npos) return s_.size();
    } else if (c == '/' && p + 1 < s_.size() && s_[p + 1] == '*') {
      auto close = s_.find("*/", p + 2);
      if (close == npos) throw Unexpected{};
      p = close + 2;
    } else {
      break;
    }
  }
  return p;
}

std::size_t Scanner::string_end(std::size_t p) const {
  if (p >= s_.size() || s_[p] != '"') throw Unexpected{};
  for (std::size_t i = p + 1; i < s_.size(); ++i) {
    if (s_[i] == '\\') {
      // The byte after a backslash is passed over unseen, so an escaped quote does not end the
      // string: "a\"b" opening at 0 gives 6.
      ++i;
    } else if (s_[i] == '"') {
      return i + 1;
    }
  }
  throw Unexpected{};
}

std::size_t Scanner::value_end(std::size_t p) const {
  if (p >= s_.size()) throw Unexpected{};
  char c = s_[p];
  if (c == '"') return string_end(p);
  if (c == '{' || c == '[') {
    // Braces and brackets share one counter and are not matched by kind. [{"a":1}] goes 1, 2, 1, 0
    // and gives 9.
    int depth = 0;
    std::size_t i = p;
    while (i < s_.size()) {
      c = s_[i];
      if (c == '"') {
        i = string_end(i);
        continue;
      }
      if (c == '/') {
        auto next = skip(i);
        // A slash that opens no comment leaves skip where it was; without the throw this loop
        // would never advance.
        if (next == i) throw Unexpected{};
        i = next;
        continue;
      }
      if (c == '{' || c == '[') {
        ++depth;
      } else if (c == '}' || c == ']') {
        if (--depth == 0) return i + 1;
      }
      ++i;
    }
    throw Unexpected{};
  }
  std::size_t i = p;
  while (i < s_.size() && std::string_view(",}] \t\r\n/").find(s_[i]) == npos) ++i;
  // An empty run means the value is absent, as in {"a":}.
  if (i == p) throw Unexpected{};
  return i;
}

Container Scanner::scan(std::size_t open) const {
  if (open >= s_.size() || (s_[open] != '{' && s_[open] != '[')) throw Unexpected{};
  const bool object = s_[open] == '{';
  const char closing = object ? '}' : ']';
  Container c;
  c.open = open;
  std::size_t p = skip(open + 1);
  if (p < s_.size() && s_[p] == ',') {
    c.lone_comma = p;
    p = skip(p + 1);
    if (p >= s_.size() || s_[p] != closing) throw Unexpected{};
  }
  while (p < s_.size() && s_[p] != closing) {
    Item item;
    item.start = p;
    if (object) {
      auto key_end = string_end(p);
      item.key = decode_key(p, key_end);
      p = skip(key_end);
      if (p >= s_.size() || s_[p] != ':') throw Unexpected{};
      p = skip(p + 1);
    }
    item.value_start = p;
    item.value_end = value_end(p);
    p = skip(item.value_end);
    // A trailing comma is kept on the last item: in [1,] the comma is 2 and the close 3. Without a
    // comma only the closing bracket may follow.
    if (p < s_.size() && s_[p] == ',') {
      item.comma = p;
      p = skip(p + 1);
    } else if (p < s_.size() && s_[p] != closing) {
      throw Unexpected{};
    }
    c.items.push_back(std::move(item));
  }
  if (p >= s_.size()) throw Unexpected{};
  c.close = p;
  return c;
}

std::size_t Scanner::line_start(std::size_t p) const {
  // At 0, p - 1 would wrap round and rfind would search the whole text.
  if (p == 0) return 0;
  auto nl = s_.rfind('\n', p - 1);
  return nl == npos ? 0 : nl + 1;
}

std::string Scanner::indentation(std::size_t p) const {
  std::size_t b = line_start(p);
  std::size_t e = b;
  while (e < s_.size() && is_blank_byte(s_[e])) ++e;
  return std::string(s_.substr(b, e - b));
}

// Backwards, so a long line costs only the blanks before p.
bool Scanner::starts_line(std::size_t p) const {
  for (std::size_t i = p; i > 0; --i) {
    if (s_[i - 1] == '\n') return true;
    if (!is_blank_byte(s_[i - 1])) return false;
  }
  return true;
}

std::optional<LineBreak> Scanner::rest_of_line(std::size_t p) const {
  while (p < s_.size()) {
    char c = s_[p];
    if (is_blank_byte(c)) {
      ++p;
    } else if (c == '/' && p + 1 < s_.size() && s_[p + 1] == '/') {
      auto nl = s_.find('\n', p + 2);
      if (nl == npos) return LineBreak{s_.size(), s_.size()};
      // Steps back onto the carriage return so that CRLF is reported as one break: "1 // x\r\n"
      // from 1 gives 6 to 8.
      p = s_[nl - 1] == '\r' ? nl - 1 : nl;
      break;
    } else if (c == '/' && p + 1 < s_.size() && s_[p + 1] == '*') {
      auto close = s_.find("*/", p + 2);
      if (close == npos || s_.substr(p, close - p).find('\n') != npos) return std::nullopt;
      p = close + 2;
    } else {
      break;
    }
  }
  // A last line without a break yields an empty range at the end of the text, not nullopt.
  if (p >= s_.size()) return LineBreak{s_.size(), s_.size()};
  if (s_[p] == '\n') return LineBreak{p, p + 1};
  if (s_[p] == '\r' && p + 1 < s_.size() && s_[p + 1] == '\n') return LineBreak{p, p + 2};
  return std::nullopt;
}

std::string Scanner::decode_key(std::size_t begin, std::size_t end) const {
  std::string_view token = s_.substr(begin, end - begin);
  if (token.find('\\') == npos) return std::string(token.substr(1, token.size() - 2));
  return nlohmann::json::parse(token).get<std::string>();
}

}  // namespace korvel::jsonc
