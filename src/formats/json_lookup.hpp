#pragma once
// Reading members of a client's JSON document for the status rules: a lookup on anything that
// is not an object finds nothing, and string comparisons are exact.
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace korvel {

// A path of member names inside a JSON document.
using MemberPath = std::vector<std::string_view>;

// A chain of member lookups; null when any step finds nothing.
[[nodiscard]] const nlohmann::json* find_path(const nlohmann::json& root,
                                              std::span<const std::string_view> keys);
[[nodiscard]] inline const nlohmann::json* find_path(const nlohmann::json& root,
                                                     std::initializer_list<std::string_view> keys) {
  return find_path(root, std::span<const std::string_view>(keys.begin(), keys.size()));
}
[[nodiscard]] bool string_equals(const nlohmann::json* value, std::string_view expected);
// The string itself; nullopt when absent or not a string.
[[nodiscard]] std::optional<std::string> string_at(const nlohmann::json* value);
// Present, a string, and not empty once white space is trimmed.
[[nodiscard]] bool non_blank_string(const nlohmann::json* value);

}  // namespace korvel
