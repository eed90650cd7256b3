#include "formats/dotenv_edit.hpp"

#include <map>
#include <vector>

#include "base/text.hpp"
#include "formats/string_literals.hpp"

namespace korvel {

namespace {

using Values = std::map<std::string, std::string, std::less<>>;

// What each other name reads as, the last assignment counting.
Values others(std::string_view text, std::string_view name) {
  Values out;
  for (auto& a : read_dotenv(text)) {
    if (a.name != name) out[std::string(a.name)] = std::move(a.value);
  }
  return out;
}

const DotenvAssignment* last_of(const std::vector<DotenvAssignment>& all, std::string_view name) {
  const DotenvAssignment* found = nullptr;
  for (const auto& a : all) {
    if (a.name == name) found = &a;
  }
  return found;
}

// The file's first line break; a one-line file that ends with CR has its CR take an LF.
std::string_view dotenv_line_ending(std::string_view text) {
  auto nl = text.find('\n');
  if (nl == std::string_view::npos) return text.ends_with('\r') ? "\r\n" : "\n";
  return nl > 0 && text[nl - 1] == '\r' ? "\r\n" : "\n";
}

// `replacement` in place of the last assignment's text from `from` on, or added at the end.
template <class From>
std::string put(std::string_view text, std::string_view name, std::string_view replacement, From from) {
  const auto all = read_dotenv(text);
  if (const DotenvAssignment* last = last_of(all, name)) {
    std::string out(text.substr(0, from(*last)));
    out += replacement;
    out += text.substr(last->line_end);
    return out;
  }
  const std::string_view eol = dotenv_line_ending(text);
  std::string out(text);
  if (out.empty() || out.ends_with('\n')) {
    out += replacement;
    out += eol;
  } else {
    out += eol;
    out += replacement;
  }
  return out;
}

Error unchanged_others(std::string_view name) {
  return invalid(std::string(name) + " cannot be written to this .env without changing another variable");
}

bool is_bare(std::string_view value) {
  for (unsigned char c : value) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              std::string_view("-_.:/+=@").find(static_cast<char>(c)) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

// The ways `value` can be written that read the same in the loader and in `sh` (people load
// these files with `set -a; . ~/.qwen/.env`): bare, in single quotes, or in double quotes when
// nothing in it means anything there.
std::vector<std::string> written_forms(std::string_view value) {
  std::vector<std::string> forms;
  if (has_control_character(value)) return forms;
  if (is_bare(value)) forms.emplace_back(value);
  if (value.find('\'') == std::string_view::npos) forms.push_back(dotenv_quoted(value, '\''));
  if (value.find_first_of("\"$`\\!") == std::string_view::npos) forms.push_back(dotenv_quoted(value, '"'));
  return forms;
}

}  // namespace

Result<std::string> dotenv_set(std::string_view text, std::string_view name, std::string_view value) {
  const auto forms = written_forms(value);
  if (forms.empty()) {
    return std::unexpected(invalid("The value of " + std::string(name) + " cannot be written to .env as it is"));
  }
  const Values before = others(text, name);
  for (const auto& form : forms) {
    std::string line = std::string(name) + "=" + form;
    std::string out = put(text, name, line, [](const DotenvAssignment& a) { return a.name_begin; });
    if (dotenv_value(out, name) == value && others(out, name) == before) return out;
  }
  return std::unexpected(unchanged_others(name));
}

std::optional<std::string> dotenv_line(std::string_view text, std::string_view name) {
  const auto all = read_dotenv(text);
  const DotenvAssignment* last = last_of(all, name);
  if (!last) return std::nullopt;
  return std::string(text.substr(last->line_begin, last->line_end - last->line_begin));
}

Result<std::string> dotenv_put_line(std::string_view text, std::string_view name, std::string_view line) {
  std::string out = put(text, name, line, [](const DotenvAssignment& a) { return a.line_begin; });
  if (dotenv_value(out, name) != dotenv_value(line, name) || others(out, name) != others(text, name)) {
    return std::unexpected(unchanged_others(name));
  }
  return out;
}

Result<std::string> dotenv_remove(std::string_view text, std::string_view name) {
  std::string out;
  out.reserve(text.size());
  std::size_t kept_from = 0;
  bool took_last_line = false;
  for (const auto& a : read_dotenv(text)) {
    if (a.name != name) continue;
    out += text.substr(kept_from, a.line_begin - kept_from);
    kept_from = a.next_line;
    took_last_line = a.next_line == text.size();
  }
  out += text.substr(kept_from);
  // The break dotenv_set put before a line it added goes with it, of the same kind, so a CR
  // that ended the text stays.
  if (took_last_line && !text.ends_with('\n') && out.ends_with('\n')) {
    const std::string_view eol = dotenv_line_ending(text);
    out.resize(out.size() - (out.ends_with(eol) ? eol.size() : 1));
  }
  if (dotenv_value(out, name) || others(out, name) != others(text, name)) {
    return std::unexpected(unchanged_others(name));
  }
  return out;
}

}  // namespace korvel
