// The ';'-separated PATH value as text, the same on every OS: the registry code on Windows and
// the tests everywhere use it.
#include <vector>

#include "base/text.hpp"
#include "platform/user_path.hpp"

namespace korvel::platform {

namespace {

std::string_view without_trailing_backslash(std::string_view entry) {
  if (entry.ends_with('\\')) entry.remove_suffix(1);
  return entry;
}

// Windows compares folder names without case; only ASCII is folded here, so a name that
// differs elsewhere is kept as a separate entry rather than guessed equal.
bool names(std::string_view entry, std::string_view dir) {
  entry = without_trailing_backslash(entry);
  dir = without_trailing_backslash(dir);
  return !dir.empty() && equals_any_case(entry, dir);
}

std::vector<std::string_view> entries(std::string_view value) {
  std::vector<std::string_view> out;
  for (;;) {
    auto semicolon = value.find(';');
    out.push_back(value.substr(0, semicolon));
    if (semicolon == std::string_view::npos) return out;
    value.remove_prefix(semicolon + 1);
  }
}

}  // namespace

std::optional<std::string> path_value_with(std::string_view value, std::string_view dir) {
  if (without_trailing_backslash(dir).empty()) return std::nullopt;
  for (auto entry : entries(value)) {
    if (names(entry, dir)) return std::nullopt;
  }
  std::string out(value);
  if (!out.empty() && !out.ends_with(';')) out += ';';
  out.append(dir);
  return out;
}

// Every separator is the same ';', so joining the kept entries drops each removed entry with one
// separator and leaves every other byte where it was.
std::optional<std::string> path_value_without(std::string_view value, std::string_view dir) {
  std::string out;
  bool removed = false;
  bool first = true;
  for (auto entry : entries(value)) {
    if (names(entry, dir)) {
      removed = true;
      continue;
    }
    if (!first) out += ';';
    out.append(entry);
    first = false;
  }
  if (!removed) return std::nullopt;
  return out;
}

}  // namespace korvel::platform
