#include "base/quoted_argument.hpp"

#include <algorithm>

#include "base/text.hpp"

namespace korvel {

bool may_print_back(std::string_view argument) {
  if (!is_valid_utf8(argument) || has_control_character(argument)) return false;
  if (starts_with_any_case(argument, "kvl-") || starts_with_any_case(argument, "sk-") ||
      argument.size() > 40) {
    return false;
  }
  // A long word of letters and digits reads like a key, not like anything the program names.
  const bool digit = std::ranges::any_of(argument, [](char c) { return c >= '0' && c <= '9'; });
  return !(argument.size() >= 20 && digit && argument.find(' ') == std::string_view::npos);
}

bool is_version_id(std::string_view text) {
  if (text == "first") return true;
  const bool digit = std::ranges::any_of(text, [](char c) { return c >= '0' && c <= '9'; });
  return digit && std::ranges::all_of(text, [](char c) { return (c >= '0' && c <= '9') || c == '-'; });
}

std::string shown_argument(std::string_view argument, const std::vector<std::string>& known_keys) {
  if (is_version_id(argument)) return std::string(argument);
  if (!may_print_back(argument)) return std::string(kNotShown);
  // Keys are taken trimmed; a short one counts only as the whole argument, as masks take it.
  const std::string given = trim(argument);
  const bool known = std::ranges::any_of(known_keys, [&](const std::string& key) {
    if (key.empty()) return false;
    return key.size() < 8 ? key == given : given.find(key) != std::string::npos;
  });
  return known ? std::string(kNotShown) : std::string(argument);
}

}  // namespace korvel
