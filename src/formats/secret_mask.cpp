#include "formats/secret_mask.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <tuple>
#include <unordered_map>

#include "base/text.hpp"
#include "formats/dotenv_read.hpp"

namespace korvel {
namespace {

// How a string is written, which decides its escapes and delimiters.
enum class Quoting { Json, TomlBasic, TomlLiteral, TomlMultiBasic, TomlMultiLiteral, EnvDouble, EnvSingle, EnvBack, EnvBare };

bool is_env(Quoting q) { return q >= Quoting::EnvDouble; }

// One string of the text: a value, or (is_key) a member name or key, which is never masked by
// name but may hold a known secret.
struct Site {
  std::size_t outer_begin = 0, outer_end = 0;  // with its delimiters
  std::size_t begin = 0, end = 0;              // the raw content
  Quoting quoting = Quoting::Json;
  std::uint64_t place = 0;
  bool secret_name = false;
  bool is_key = false;
  std::string value;  // decoded
  std::string_view env_name{};  // a .env variable's name
};

// Places are hashed path by path, so deep nesting costs no more memory than the text itself. A
// collision could only misplace a "(changed)" note, never unmask a value.
constexpr std::uint64_t kRootPlace = 14695981039346656037ull;

std::uint64_t hash_bytes(std::uint64_t h, std::string_view bytes) {
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

std::uint64_t child_place(std::uint64_t parent, char kind, std::string_view part) {
  std::uint64_t h = hash_bytes(parent, std::string_view(&kind, 1));
  h = hash_bytes(h, std::to_string(part.size()) + ":");
  return hash_bytes(h, part);
}

std::uint64_t index_place(std::uint64_t parent, std::size_t index) {
  return child_place(parent, 'a', std::to_string(index));
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::optional<char32_t> read_hex(std::string_view s, std::size_t at, std::size_t digits) {
  if (at + digits > s.size()) return std::nullopt;
  char32_t value = 0;
  for (std::size_t i = at; i < at + digits; ++i) {
    if (!is_hex(s[i])) return std::nullopt;
    char c = s[i];
    value = value * 16 + static_cast<char32_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
  }
  return value;
}

void append_scalar(std::string& out, char32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  append_utf8(out, c);
}

// --- Decoding -----------------------------------------------------------------------------------

// The decoders read leniently; `strict` turns false where the text breaks the syntax's rules.
std::string decode_json(std::string_view raw, bool& strict) {
  std::string out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c != '\\' || i + 1 >= raw.size()) {
      if (c == '\\' || static_cast<unsigned char>(c) < 0x20) strict = false;
      out += c;
      continue;
    }
    char e = raw[++i];
    switch (e) {
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        auto unit = read_hex(raw, i + 1, 4);
        if (!unit) {
          strict = false;
          out += "\\u";
          break;
        }
        i += 4;
        char32_t c32 = *unit;
        if (c32 >= 0xD800 && c32 <= 0xDBFF && raw.substr(i + 1, 2) == "\\u") {
          auto low = read_hex(raw, i + 3, 4);
          if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
            c32 = 0x10000 + ((c32 - 0xD800) << 10) + (*low - 0xDC00);
            i += 6;
          }
        }
        if (c32 >= 0xD800 && c32 <= 0xDFFF) strict = false;
        append_scalar(out, c32);
        break;
      }
      default:  // \" \\ \/ and, leniently, anything else
        if (e != '"' && e != '\\' && e != '/') strict = false;
        out += e;
        break;
    }
  }
  return out;
}

std::string decode_toml_basic(std::string_view raw, bool multiline, bool& strict) {
  std::string out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c != '\\' || i + 1 >= raw.size()) {
      auto u = static_cast<unsigned char>(c);
      if (c == '\\' || ((u < 0x20 || u == 0x7F) && c != '\t' && !(multiline && (c == '\n' || c == '\r')))) strict = false;
      out += c;
      continue;
    }
    // A line-ending backslash drops the line break and the white space after it.
    if (multiline) {
      std::size_t k = i + 1;
      while (k < raw.size() && (raw[k] == ' ' || raw[k] == '\t')) ++k;
      if (k < raw.size() && (raw[k] == '\n' || raw[k] == '\r')) {
        while (k < raw.size() && (raw[k] == ' ' || raw[k] == '\t' || raw[k] == '\n' || raw[k] == '\r')) ++k;
        i = k - 1;
        continue;
      }
    }
    char e = raw[++i];
    std::size_t digits = e == 'u' ? 4 : e == 'U' ? 8 : 0;
    if (digits != 0) {
      if (auto c32 = read_hex(raw, i + 1, digits)) {
        if (*c32 > 0x10FFFF || (*c32 >= 0xD800 && *c32 <= 0xDFFF)) strict = false;
        append_scalar(out, *c32);
        i += digits;
      } else {
        strict = false;
        out += '\\';
        out += e;
      }
      continue;
    }
    switch (e) {
      case 'b': out += '\b'; break;
      case 't': out += '\t'; break;
      case 'n': out += '\n'; break;
      case 'f': out += '\f'; break;
      case 'r': out += '\r'; break;
      case 'e': out += '\x1b'; break;
      default:
        if (e != '"' && e != '\\') strict = false;
        out += e;
        break;
    }
  }
  return out;
}

// A multi-line TOML string drops a line break right after its opening delimiter.
std::string_view drop_first_newline(std::string_view raw) {
  if (raw.starts_with("\r\n")) return raw.substr(2);
  if (raw.starts_with('\n')) return raw.substr(1);
  return raw;
}

std::string decode(Quoting q, std::string_view raw, bool& strict) {
  switch (q) {
    case Quoting::Json: return decode_json(raw, strict);
    case Quoting::TomlBasic: return decode_toml_basic(raw, false, strict);
    case Quoting::TomlMultiBasic: return decode_toml_basic(drop_first_newline(raw), true, strict);
    case Quoting::TomlMultiLiteral: return std::string(drop_first_newline(raw));
    case Quoting::TomlLiteral:
    case Quoting::EnvDouble:  // .env values come decoded from the reader
    case Quoting::EnvSingle:
    case Quoting::EnvBack:
    case Quoting::EnvBare: break;
  }
  return std::string(raw);
}

std::string decode(Quoting q, std::string_view raw) {
  bool strict = true;
  return decode(q, raw, strict);
}

// --- Encoding -----------------------------------------------------------------------------------

std::string escape_basic(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : s) {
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

bool has_control(std::string_view s, bool newline_ok) {
  return std::any_of(s.begin(), s.end(), [newline_ok](char c) {
    auto u = static_cast<unsigned char>(c);
    return (u < 0x20 && c != '\t' && !(newline_ok && c == '\n')) || u == 0x7F;
  });
}

// Whether `s` can stand as it is between the delimiters of `q`.
bool fits_unescaped(Quoting q, std::string_view s) {
  switch (q) {
    case Quoting::TomlLiteral: return s.find('\'') == std::string_view::npos && !has_control(s, false);
    case Quoting::TomlMultiLiteral: return s.find('\'') == std::string_view::npos && !has_control(s, true);
    default: return true;
  }
}

// The written content of `s` between the delimiters of `q`, when it fits there.
std::string content_form(Quoting q, std::string_view s) {
  switch (q) {
    case Quoting::Json:
    case Quoting::TomlBasic:
    case Quoting::TomlMultiBasic: return escape_basic(s);
    default: return std::string(s);
  }
}

// Built by appending: GCC 12 reports a false -Wrestrict on "literal" + std::string&&.
std::string quoted(std::string_view open, std::string_view content, std::string_view close) {
  std::string out(open);
  out.append(content).append(close);
  return out;
}

// A string written in place of `site`: its own delimiters when `value` fits between them,
// otherwise the escaping form of the same syntax. A delimiter the text lacked stays absent.
std::string encode_site(std::string_view text, const Site& site, const std::string& value, std::string_view suffix) {
  std::string_view open = text.substr(site.outer_begin, site.begin - site.outer_begin);
  std::string_view close = text.substr(site.end, site.outer_end - site.end);
  std::string whole = value + std::string(suffix);
  Quoting q = site.quoting;
  if (fits_unescaped(q, whole)) {
    // A line break right after the opening delimiter would be dropped when read.
    std::string_view lead = q == Quoting::TomlMultiLiteral && whole.starts_with('\n') ? "\n" : "";
    return std::string(open) + std::string(lead) + content_form(q, whole) + std::string(close);
  }
  auto closing = [&close](std::string_view delimiter) { return std::string(close.empty() ? "" : delimiter); };
  switch (q) {
    case Quoting::TomlLiteral: return quoted("\"", escape_basic(whole), closing("\""));
    case Quoting::TomlMultiLiteral: return quoted("\"\"\"", escape_basic(whole), closing("\"\"\""));
    default: return quoted("\"", escape_basic(whole), closing("\""));
  }
}

bool is_env_blank(char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v'; }

// Whether the .env reader reads `v` back as it is when written between `quote`s (0: bare) in
// the place of a value, which only blanks and a comment follow on its line.
bool env_fits(char quote, std::string_view v) {
  if (v.find_first_of("\n\r") != std::string_view::npos) return false;
  if (quote == 0) {
    return v.find('#') == std::string_view::npos &&
           (v.empty() || (!is_env_blank(v.front()) && !is_env_blank(v.back()) &&
                          std::string_view("'\"`").find(v.front()) == std::string_view::npos));
  }
  if (v.find(quote) != std::string_view::npos || v.ends_with('\\')) return false;
  return quote != '"' || (v.find("\\n") == std::string_view::npos && v.find("\\r") == std::string_view::npos);
}

char quote_of(Quoting q) {
  switch (q) {
    case Quoting::EnvSingle: return '\'';
    case Quoting::EnvDouble: return '"';
    case Quoting::EnvBack: return '`';
    default: return 0;
  }
}

// A .env value as the reader reads it back: in the site's own quotes when it fits there, else
// in the first form that holds it; a mask whose ends no form holds shows as stars.
std::string encode_env(const Site& site, const std::string& value, std::string_view suffix) {
  const std::string whole = value + std::string(suffix);
  for (char quote : {quote_of(site.quoting), char(0), '\'', '"', '`'}) {
    if (!env_fits(quote, whole)) continue;
    if (quote == 0) return whole;
    std::string out(1, quote);
    out.append(whole).push_back(quote);
    return out;
  }
  return "****" + std::string(suffix);
}

// --- Known secrets ------------------------------------------------------------------------------

struct Known {
  std::string secret;
  std::string mask;
};

std::vector<Known> known_list(const MaskRules& rules) {
  std::vector<Known> known;
  for (const auto& secret : rules.known_secrets) {
    if (secret.empty()) continue;
    if (std::any_of(known.begin(), known.end(), [&](const Known& k) { return k.secret == secret; })) continue;
    known.push_back({secret, mask_secret(secret)});
  }
  // Longest first, so a key that holds a shorter one is masked whole.
  std::stable_sort(known.begin(), known.end(), [](const Known& a, const Known& b) { return a.secret.size() > b.secret.size(); });
  return known;
}

constexpr std::size_t kWholeTokenBelow = 8;

bool is_token_byte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-';
}

// Replaces `form` in s[lo, s.size() - guard) by `mask`; the bytes outside that range are only
// looked at as neighbours of a whole token. Returns the new string.
std::string replace_form(std::string_view s, std::size_t lo, std::size_t guard, std::string_view form,
                         std::string_view mask, bool whole_token) {
  std::string out(s.substr(0, lo));
  std::size_t hi = s.size() - guard;
  std::size_t pos = lo;
  while (pos < hi) {
    auto at = s.find(form, pos);
    if (at == std::string_view::npos || at + form.size() > hi) break;
    bool bounded = !whole_token || ((at == 0 || !is_token_byte(s[at - 1])) &&
                                    (at + form.size() >= s.size() || !is_token_byte(s[at + form.size()])));
    if (!bounded) {
      out.append(s.substr(pos, at + 1 - pos));
      pos = at + 1;
      continue;
    }
    out.append(s.substr(pos, at - pos));
    out.append(mask);
    pos = at + form.size();
  }
  out.append(s.substr(pos));
  return out;
}

enum class Where { Decoded, Between, Content };

// s[lo, s.size() - guard) with every known secret masked, in the forms it takes `where`.
std::string replace_known(std::string s, std::size_t lo, std::size_t guard, const std::vector<Known>& known,
                          Where where, Quoting q = Quoting::Json) {
  for (const auto& k : known) {
    bool whole = k.secret.size() < kWholeTokenBelow;
    std::string mask = where == Where::Content ? content_form(q, k.mask) : k.mask;
    s = replace_form(s, lo, guard, k.secret, mask, whole);
    std::string escaped = where == Where::Between ? escape_basic(k.secret)
                          : where == Where::Content ? content_form(q, k.secret) : k.secret;
    if (escaped != k.secret) s = replace_form(s, lo, guard, escaped, mask, whole);
  }
  return s;
}

// --- Scanners -----------------------------------------------------------------------------------

// Containers deeper than this are only counted, and every string inside them is masked: a
// hostile file cannot make the scanner hold a frame per byte, nor show what it hides that deep.
constexpr std::size_t kMaxTrackedDepth = 1000;
constexpr std::uint64_t kDeepPlace = 0x6465657020706c61ull;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::size_t line_end(std::string_view t, std::size_t pos) {
  auto end = t.find('\n', pos);
  return end == std::string_view::npos ? t.size() : end;
}

// A "..." string from `pos` (its opening quote) with backslash escapes; an unterminated one ends
// before the line break or at the end of the text.
void scan_quoted(std::string_view t, std::size_t pos, char quote, bool escapes, Site& site) {
  site.outer_begin = pos;
  site.begin = pos + 1;
  std::size_t i = pos + 1;
  while (i < t.size() && t[i] != quote && t[i] != '\n') {
    bool escape = escapes && t[i] == '\\' && i + 1 < t.size() && t[i + 1] != '\n';
    i += escape ? 2 : 1;
  }
  site.end = i;
  site.outer_end = i < t.size() && t[i] == quote ? i + 1 : i;
}

std::size_t skip_json_blank(std::string_view t, std::size_t pos) {
  while (pos < t.size()) {
    if (is_space(t[pos])) {
      ++pos;
    } else if (t.substr(pos, 2) == "//") {
      pos = line_end(t, pos);
    } else if (t.substr(pos, 2) == "/*") {
      auto close = t.find("*/", pos + 2);
      pos = close == std::string_view::npos ? t.size() : close + 2;
    } else {
      break;
    }
  }
  return pos;
}

std::vector<Site> scan_json(std::string_view t) {
  struct Frame {
    bool object;
    std::uint64_t place;
    bool secret;            // an array's own name is secret
    std::size_t index = 0;  // of the next array element
    bool has_key = false;
    bool after_colon = false;
    std::uint64_t key_place = 0;
    bool key_secret = false;
  };
  // The bottom frame holds the top-level values and is never closed, so stray closing brackets
  // do not end the reading of names.
  std::vector<Frame> stack{{false, kRootPlace, false}};
  std::size_t untracked = 0;  // containers open above the last frame
  std::vector<Site> sites;
  // The place and own name of a value at the current position.
  auto value_context = [&stack, &untracked]() -> std::pair<std::uint64_t, bool> {
    if (untracked > 0) return {kDeepPlace, true};
    const Frame& f = stack.back();
    if (f.has_key) return {f.key_place, f.key_secret};
    if (!f.object) return {index_place(f.place, f.index), f.secret};
    return {child_place(f.place, '?', ""), false};
  };
  auto value_done = [&stack, &untracked] {
    if (untracked == 0) stack.back().has_key = stack.back().after_colon = false;
  };
  // A name is followed by a colon; in an object, a string where a name belongs is one too even
  // when its colon is missing.
  auto is_name = [&](std::size_t end) {
    const Frame& f = stack.back();
    bool name_place = untracked == 0 && f.object && !f.has_key && !f.after_colon;
    std::size_t next = skip_json_blank(t, end);
    return name_place || (next < t.size() && t[next] == ':');
  };
  auto set_key = [&stack, &untracked](std::string_view key) {
    if (untracked > 0) return;
    Frame& f = stack.back();
    f.has_key = true;
    f.after_colon = false;
    f.key_place = child_place(f.place, 'o', key);
    f.key_secret = is_secret_name(key);
  };

  std::size_t pos = 0;
  while (pos < t.size()) {
    if (std::size_t next = skip_json_blank(t, pos); next != pos) {
      pos = next;
      continue;
    }
    char c = t[pos];
    if (c == '"') {
      Site site;
      site.quoting = Quoting::Json;
      scan_quoted(t, pos, '"', true, site);
      site.value = decode(Quoting::Json, t.substr(site.begin, site.end - site.begin));
      if (is_name(site.outer_end)) {
        site.is_key = true;
        set_key(site.value);
      } else {
        std::tie(site.place, site.secret_name) = value_context();
        value_done();
      }
      pos = std::max(site.outer_end, pos + 1);
      sites.push_back(std::move(site));
    } else if (c == '{' || c == '[') {
      auto [place, secret] = value_context();
      value_done();
      if (untracked > 0 || stack.size() > kMaxTrackedDepth) {
        ++untracked;
      } else {
        stack.push_back({c == '{', place, secret});
      }
      ++pos;
    } else if (c == '}' || c == ']') {
      if (untracked > 0) {
        --untracked;
      } else if (stack.size() > 1) {
        stack.pop_back();
      }
      value_done();
      ++pos;
    } else if (c == ':') {
      if (untracked == 0) stack.back().after_colon = true;
      ++pos;
    } else if (c == ',') {
      if (untracked == 0) {
        stack.back().has_key = stack.back().after_colon = false;
        if (!stack.back().object) ++stack.back().index;
      }
      ++pos;
    } else {
      // A number, a literal, an unquoted name or stray bytes.
      std::size_t end = pos + 1;
      while (end < t.size() && !is_space(t[end]) && std::string_view("{}[],:\"/").find(t[end]) == std::string_view::npos) ++end;
      if (is_name(end)) {
        set_key(t.substr(pos, end - pos));
      } else {
        value_done();
      }
      pos = end;
    }
  }
  return sites;
}

class TomlScanner {
 public:
  explicit TomlScanner(std::string_view t) : t_(t) {}

  std::vector<Site> scan() {
    while (pos_ < t_.size()) step();
    return std::move(sites_);
  }

 private:
  struct Frame {
    bool array;
    std::uint64_t place;
    bool secret;
    std::size_t index = 0;
  };

  void step() {
    char c = t_[pos_];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++pos_;
    } else if (c == '\n') {
      if (stack_.empty() && untracked_ == 0) want_value_ = false;  // a key without a value ends with its line
      ++pos_;
    } else if (c == '#') {
      pos_ = line_end(t_, pos_);
    } else if (want_value_) {
      value();
    } else if (stack_.empty() && untracked_ == 0) {
      statement();
    } else if (c == ']' || c == '}') {
      if (untracked_ > 0) {
        --untracked_;
      } else {
        stack_.pop_back();
      }
      ++pos_;
    } else if (c == ',') {
      if (untracked_ == 0 && stack_.back().array) ++stack_.back().index;
      ++pos_;
    } else if (untracked_ > 0) {
      want_value_ = true;  // keys that deep are not read: whatever stands there is a value
      value_place_ = kDeepPlace;
      value_secret_ = true;
    } else if (stack_.back().array) {
      want_value_ = true;
      value_place_ = index_place(stack_.back().place, stack_.back().index);
      value_secret_ = stack_.back().secret;
    } else {
      key_value(stack_.back().place);
    }
  }

  void value() {
    want_value_ = false;
    char c = t_[pos_];
    if (c == '"' || c == '\'') {
      string_value(c);
    } else if (c == '{' || c == '[') {
      if (untracked_ > 0 || stack_.size() >= kMaxTrackedDepth) {
        ++untracked_;
      } else {
        stack_.push_back({c == '[', value_place_, value_secret_});
      }
      ++pos_;
    } else if (c == ',' || c == ']' || c == '}') {
      // No value here; the structure around it takes the byte.
      if (stack_.empty() && untracked_ == 0) ++pos_;
    } else {
      std::size_t start = pos_;
      while (pos_ < t_.size() && std::string_view(" \t\r\n,]}#").find(t_[pos_]) == std::string_view::npos) ++pos_;
      if (pos_ == start) ++pos_;
    }
  }

  void string_value(char quote) {
    Site site;
    site.place = value_place_;
    site.secret_name = value_secret_;
    std::string_view triple = quote == '"' ? "\"\"\"" : "'''";
    if (t_.substr(pos_, 3) == triple) {
      site.quoting = quote == '"' ? Quoting::TomlMultiBasic : Quoting::TomlMultiLiteral;
      site.outer_begin = pos_;
      site.begin = pos_ + 3;
      std::size_t i = pos_ + 3;
      while (i < t_.size() && t_.substr(i, 3) != triple) i += quote == '"' && t_[i] == '\\' ? 2 : 1;
      i = std::min(i, t_.size());
      // Up to two quotes just before the closing three belong to the content.
      for (int extra = 0; extra < 2 && i + 3 < t_.size() && t_[i + 3] == quote; ++extra) ++i;
      site.end = i;
      site.outer_end = std::min(i + 3, t_.size());
    } else {
      site.quoting = quote == '"' ? Quoting::TomlBasic : Quoting::TomlLiteral;
      scan_quoted(t_, pos_, quote, quote == '"', site);
    }
    site.value = decode(site.quoting, t_.substr(site.begin, site.end - site.begin));
    pos_ = std::max(site.outer_end, pos_ + 1);
    sites_.push_back(std::move(site));
  }

  // The parts of a dotted key from pos_; quoted parts become key sites. Empty when no key
  // stands here.
  std::vector<std::string> key_path() {
    std::vector<std::string> parts;
    while (pos_ < t_.size()) {
      while (pos_ < t_.size() && (t_[pos_] == ' ' || t_[pos_] == '\t')) ++pos_;
      if (pos_ >= t_.size()) break;
      char c = t_[pos_];
      if (c == '"' || c == '\'') {
        Site site;
        site.quoting = c == '"' ? Quoting::TomlBasic : Quoting::TomlLiteral;
        site.is_key = true;
        scan_quoted(t_, pos_, c, c == '"', site);
        site.value = decode(site.quoting, t_.substr(site.begin, site.end - site.begin));
        parts.push_back(site.value);
        pos_ = std::max(site.outer_end, pos_ + 1);
        sites_.push_back(std::move(site));
      } else {
        std::size_t end = pos_;
        while (end < t_.size() && std::string_view(" \t\r\n=.#[]{},\"'").find(t_[end]) == std::string_view::npos) ++end;
        if (end == pos_) break;
        parts.emplace_back(t_.substr(pos_, end - pos_));
        pos_ = end;
      }
      while (pos_ < t_.size() && (t_[pos_] == ' ' || t_[pos_] == '\t')) ++pos_;
      if (pos_ >= t_.size() || t_[pos_] != '.') break;
      ++pos_;
    }
    return parts;
  }

  void key_value(std::uint64_t base) {
    std::size_t start = pos_;
    auto parts = key_path();
    if (!parts.empty() && pos_ < t_.size() && t_[pos_] == '=') {
      ++pos_;
      want_value_ = true;
      value_place_ = base;
      for (const auto& part : parts) value_place_ = child_place(value_place_, 'k', part);
      value_secret_ = is_secret_name(parts.back());
    } else if (pos_ == start) {
      ++pos_;  // a byte that starts nothing
    }
  }

  void statement() {
    if (t_[pos_] != '[') {
      std::size_t start = pos_;
      key_value(table_place_);
      if (!want_value_ && pos_ > start) pos_ = line_end(t_, pos_);
      return;
    }
    // A table header, [a.b] or [[a.b]]. Each [[...]] starts a new element, numbered below the
    // element of every enclosing array of tables that is current.
    bool array = t_.substr(pos_, 2) == "[[";
    pos_ += array ? 2 : 1;
    std::uint64_t place = kRootPlace;
    for (const auto& part : key_path()) {
      if (auto it = array_counts_.find(place); it != array_counts_.end()) place = index_place(place, it->second);
      place = child_place(place, 'k', part);
    }
    if (array) {
      auto [it, added] = array_counts_.try_emplace(place, 0);
      if (!added) ++it->second;
    }
    if (auto it = array_counts_.find(place); it != array_counts_.end()) place = index_place(place, it->second);
    table_place_ = place;
    while (pos_ < t_.size() && (t_[pos_] == ' ' || t_[pos_] == '\t')) ++pos_;
    for (int i = 0; i < (array ? 2 : 1) && pos_ < t_.size() && t_[pos_] == ']'; ++i) ++pos_;
  }

  std::string_view t_;
  std::size_t pos_ = 0;
  std::vector<Frame> stack_;
  std::size_t untracked_ = 0;  // containers open below the last frame
  std::vector<Site> sites_;
  std::uint64_t table_place_ = kRootPlace;
  std::unordered_map<std::uint64_t, std::size_t> array_counts_;
  bool want_value_ = false;
  std::uint64_t value_place_ = kRootPlace;
  bool value_secret_ = false;
};

std::vector<Site> scan_dotenv(std::string_view t) {
  std::vector<Site> sites;
  for (auto& a : read_dotenv(t)) {
    Site site;
    site.place = child_place(kRootPlace, 'e', a.name);
    site.secret_name = is_secret_name(a.name);
    site.quoting = a.quote == '"'    ? Quoting::EnvDouble
                   : a.quote == '\'' ? Quoting::EnvSingle
                   : a.quote == '`'  ? Quoting::EnvBack
                                     : Quoting::EnvBare;
    site.outer_begin = a.value_begin;
    site.outer_end = a.value_end;
    site.begin = a.content_begin;
    site.end = a.content_end;
    site.value = std::move(a.value);
    site.env_name = a.name;
    sites.push_back(std::move(site));
  }
  return sites;
}

std::vector<Site> scan(std::string_view text, TextSyntax syntax) {
  switch (syntax) {
    case TextSyntax::Json: return scan_json(text);
    case TextSyntax::Toml: return TomlScanner(text).scan();
    case TextSyntax::Dotenv: break;
  }
  return scan_dotenv(text);
}

// --- Rendering ----------------------------------------------------------------------------------

bool masked_by_rules(const Site& site, const MaskRules& rules) {
  return !site.is_key && (site.secret_name || rules.all_strings);
}

// Text between strings, with its known secrets masked; the bytes around it are looked at only
// to tell whole tokens.
void append_between(std::string& out, std::string_view text, std::size_t from, std::size_t to,
                    const std::vector<Known>& known) {
  if (from >= to) return;
  if (known.empty()) {
    out.append(text.substr(from, to - from));
    return;
  }
  std::size_t lo = from > 0 ? 1 : 0;
  std::size_t guard = to < text.size() ? 1 : 0;
  std::string piece = replace_known(std::string(text.substr(from - lo, to - from + lo + guard)), lo, guard, known, Where::Between);
  out.append(piece, lo, piece.size() - lo - guard);
}

std::string site_text(std::string_view text, const Site& site, const MaskRules& rules,
                      const std::vector<Known>& known, bool changed) {
  if (masked_by_rules(site, rules)) {
    // The ends a mask shows can hold a whole short known key.
    std::string mask = replace_known(mask_secret(site.value), 0, 0, known, Where::Decoded);
    std::string_view note = changed ? " (changed)" : "";
    return is_env(site.quoting) ? encode_env(site, mask, note) : encode_site(text, site, mask, note);
  }
  std::string_view outer = text.substr(site.outer_begin, site.outer_end - site.outer_begin);
  if (known.empty()) return std::string(outer);
  std::string masked_value = replace_known(site.value, 0, 0, known, Where::Decoded);
  if (masked_value == site.value) return std::string(outer);
  if (is_env(site.quoting)) return encode_env(site, masked_value, "");
  // Masked in the written text when that gives the same value, so the rest keeps its escapes.
  bool masks_fit = std::all_of(known.begin(), known.end(), [&](const Known& k) { return fits_unescaped(site.quoting, k.mask); });
  if (masks_fit) {
    std::string raw = replace_known(std::string(text.substr(site.begin, site.end - site.begin)), 0, 0, known, Where::Content, site.quoting);
    bool strict = true;
    std::string decoded = decode(site.quoting, raw, strict);
    if (strict && decoded == masked_value) {
      return std::string(text.substr(site.outer_begin, site.begin - site.outer_begin)) + raw +
             std::string(text.substr(site.end, site.outer_end - site.end));
    }
  }
  return encode_site(text, site, masked_value, "");
}

std::string render(std::string_view text, const std::vector<Site>& sites, const MaskRules& rules,
                   const std::vector<Known>& known, const std::vector<bool>& changed) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  for (std::size_t i = 0; i < sites.size(); ++i) {
    const Site& site = sites[i];
    if (site.outer_begin < pos) continue;  // never overlaps; a guard against a scanner slip
    append_between(out, text, pos, site.outer_begin, known);
    out += site_text(text, site, rules, known, changed[i]);
    pos = site.outer_end;
  }
  append_between(out, text, pos, text.size(), known);
  return out;
}

// Only these bytes decide where .env values begin and end.
bool shapes_dotenv(char c) { return std::string_view("'\"`\\#\n\r \t\f\v").find(c) != std::string_view::npos; }

void star(std::string& text, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to && i < text.size(); ++i) {
    if (!shapes_dotenv(text[i])) text[i] = '*';
  }
}

// A mask in other quotes than the value's can let a quote that an earlier value left open
// close somewhere else, so the masked .env is read again. When it reads differently, every
// value that shows a mask keeps its quotes, backslashes, blanks, `#` and line breaks where they
// stand and loses every other byte, and so does every known secret elsewhere.
std::string render_dotenv(std::string_view text, const std::vector<Site>& sites, const MaskRules& rules,
                          const std::vector<Known>& known, const std::vector<bool>& changed) {
  std::string out = render(text, sites, rules, known, changed);
  const auto again = read_dotenv(out);
  bool same = again.size() == sites.size();
  for (std::size_t i = 0; same && i < sites.size(); ++i) {
    const Site& site = sites[i];
    std::string written = site_text(text, site, rules, known, changed[i]);
    std::string_view outer = text.substr(site.outer_begin, site.outer_end - site.outer_begin);
    std::string meant = site.value;
    if (written != outer) {
      const bool quoted = written.size() >= 2 && std::string_view("'\"`").find(written[0]) != std::string_view::npos;
      meant = quoted ? written.substr(1, written.size() - 2) : written;
    }
    same = again[i].name == site.env_name && again[i].value == meant;
  }
  if (same) return out;
  std::string starred(text);
  for (std::size_t i = 0; i < sites.size(); ++i) {
    const Site& site = sites[i];
    if (site_text(text, site, rules, known, changed[i]) != text.substr(site.outer_begin, site.outer_end - site.outer_begin)) {
      star(starred, site.outer_begin, site.outer_end);
    }
  }
  for (const auto& k : known) {
    for (const std::string& form : {k.secret, escape_basic(k.secret)}) {
      for (auto at = text.find(form); at != std::string_view::npos; at = text.find(form, at + 1)) {
        star(starred, at, at + form.size());
      }
    }
  }
  return starred;
}

std::string render_as(TextSyntax syntax, std::string_view text, const std::vector<Site>& sites,
                      const MaskRules& rules, const std::vector<Known>& known, const std::vector<bool>& changed) {
  if (syntax == TextSyntax::Dotenv) return render_dotenv(text, sites, rules, known, changed);
  return render(text, sites, rules, known, changed);
}

// The last scalars of valid UTF-8 text.
std::string last_scalars(std::string_view text, std::size_t count) {
  std::size_t start = text.size();
  while (count > 0 && start > 0) {
    --start;
    if ((static_cast<unsigned char>(text[start]) & 0xC0) != 0x80) --count;
  }
  return std::string(text.substr(start));
}

}  // namespace

std::string mask_secret(std::string_view secret) {
  std::string text = utf8_lossy(secret);
  std::size_t scalars = 0;
  for (char c : text) scalars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  // An empty value hides nothing, and stars would suggest a key is set.
  if (scalars == 0) return "";
  if (scalars < 12) return "****";
  return first_scalars(text, 4) + "\xE2\x80\xA6" + last_scalars(text, 4);
}

bool is_secret_name(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (std::string_view word : {"key", "token", "secret", "password", "credential", "authorization"}) {
    if (lower.find(word) != std::string::npos) return true;
  }
  return false;
}

std::string mask_text(std::string_view text, TextSyntax syntax, const MaskRules& rules) {
  auto sites = scan(text, syntax);
  return render_as(syntax, text, sites, rules, known_list(rules), std::vector<bool>(sites.size(), false));
}

MaskedPair mask_pair(std::string_view before, std::string_view after, TextSyntax syntax, const MaskRules& rules) {
  auto known = known_list(rules);
  auto before_sites = scan(before, syntax);
  auto after_sites = scan(after, syntax);
  // The masked value at each place of `before`; a repeated place counts with its last value.
  std::unordered_map<std::uint64_t, const std::string*> masked_before;
  for (const auto& site : before_sites) {
    if (site.is_key) continue;
    masked_before[site.place] = masked_by_rules(site, rules) ? &site.value : nullptr;
  }
  std::vector<bool> changed(after_sites.size(), false);
  for (std::size_t i = 0; i < after_sites.size(); ++i) {
    const Site& site = after_sites[i];
    if (!masked_by_rules(site, rules)) continue;
    auto it = masked_before.find(site.place);
    changed[i] = it != masked_before.end() && it->second && *it->second != site.value;
  }
  return {render_as(syntax, before, before_sites, rules, known, std::vector<bool>(before_sites.size(), false)),
          render_as(syntax, after, after_sites, rules, known, changed)};
}

}  // namespace korvel
