#include "formats/secret_mask.hpp"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <utility>

#include "base/text.hpp"
#include "formats/mask_scanners.hpp"
#include "formats/string_literals.hpp"

namespace korvel {

namespace masking {

namespace {

std::uint64_t hash_bytes(std::uint64_t h, std::string_view bytes) {
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

}  // namespace

std::uint64_t child_place(std::uint64_t parent, char kind, std::string_view part) {
  std::uint64_t h = hash_bytes(parent, std::string_view(&kind, 1));
  h = hash_bytes(h, std::to_string(part.size()) + ":");
  return hash_bytes(h, part);
}

std::uint64_t index_place(std::uint64_t parent, std::size_t index) {
  return child_place(parent, 'a', std::to_string(index));
}

std::size_t line_end(std::string_view t, std::size_t pos) {
  auto end = t.find('\n', pos);
  return end == std::string_view::npos ? t.size() : end;
}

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

namespace {

// A multi-line TOML string drops a line break right after its opening delimiter.
std::string_view drop_first_newline(std::string_view raw) {
  if (raw.starts_with("\r\n")) return raw.substr(2);
  if (raw.starts_with('\n')) return raw.substr(1);
  return raw;
}

}  // namespace

std::string decode(Quoting q, std::string_view raw, bool& strict) {
  switch (q) {
    case Quoting::Json: return decode_json_content(raw, strict);
    case Quoting::TomlBasic: return decode_toml_basic_content(raw, false, strict);
    case Quoting::TomlMultiBasic: return decode_toml_basic_content(drop_first_newline(raw), true, strict);
    case Quoting::TomlMultiLiteral: return std::string(drop_first_newline(raw));
    case Quoting::TomlLiteral:
    case Quoting::EnvDouble:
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

}  // namespace masking

namespace {

using namespace masking;

// --- Encoding -----------------------------------------------------------------------------------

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

bool is_key_byte(char c) {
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
    bool bounded = !whole_token || ((at == 0 || !is_key_byte(s[at - 1])) &&
                                    (at + form.size() >= s.size() || !is_key_byte(s[at + form.size()])));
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

std::vector<Site> scan(std::string_view text, TextSyntax syntax) {
  switch (syntax) {
    case TextSyntax::Json: return scan_json(text);
    case TextSyntax::Toml: return scan_toml(text);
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

std::string render(std::string_view text, const std::vector<Site>& sites, const std::vector<std::string>& written,
                   const std::vector<Known>& known) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  for (std::size_t i = 0; i < sites.size(); ++i) {
    const Site& site = sites[i];
    if (site.outer_begin < pos) continue;  // never overlaps; a guard against a scanner slip
    append_between(out, text, pos, site.outer_begin, known);
    out += written[i];
    pos = site.outer_end;
  }
  append_between(out, text, pos, text.size(), known);
  return out;
}

std::string render_as(TextSyntax syntax, std::string_view text, const std::vector<Site>& sites,
                      const MaskRules& rules, const std::vector<Known>& known, const std::vector<bool>& changed) {
  std::vector<std::string> written;
  written.reserve(sites.size());
  for (std::size_t i = 0; i < sites.size(); ++i) written.push_back(site_text(text, sites[i], rules, known, changed[i]));
  std::string out = render(text, sites, written, known);
  if (syntax != TextSyntax::Dotenv) return out;
  std::vector<std::string> hidden;
  for (const auto& k : known) {
    hidden.push_back(k.secret);
    hidden.push_back(escape_basic(k.secret));
  }
  return dotenv_read_back(text, std::move(out), sites, written, hidden);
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
  const std::string lower = ascii_lower(name);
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
