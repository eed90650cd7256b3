#pragma once
// What an error text may quote of what it was given. People paste keys where they do not
// belong, so a value that may be one is named only as "(not shown: it may be a key)".
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

inline constexpr std::string_view kNotShown = "(not shown: it may be a key)";

// An argument as a message may quote it; false for text that may be a key or that a terminal
// would not show as typed.
[[nodiscard]] bool may_print_back(std::string_view argument);

// "first", or digits and hyphens: how the kept versions are named.
[[nodiscard]] bool is_version_id(std::string_view text);

// The argument itself when may_print_back allows it and it is none of `known_keys`, else
// kNotShown. A version id is always quoted.
[[nodiscard]] std::string shown_argument(std::string_view argument,
                                         const std::vector<std::string>& known_keys);

}  // namespace korvel
