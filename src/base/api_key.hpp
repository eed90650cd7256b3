#pragma once
// The one rule for what a Korvel API key may hold. Every path that takes a key (connect,
// previews, remembering and saving it, the command line's readers, the watchdog) asks it before
// anything is written: a key goes into shell-read .env files, JSON and TOML, and no real key
// holds white space, quotes, backslashes, `$` or backquotes.
#include <cstddef>
#include <string_view>

#include "base/error.hpp"

namespace korvel {

inline constexpr std::size_t kMaxApiKeyBytes = 1024;

// `key` is already trimmed and not empty. Refuses, in this order, a control character, white
// space or one of ' " \ $ `, and more than kMaxApiKeyBytes bytes; each with its own text.
[[nodiscard]] Status check_api_key(std::string_view key);

}  // namespace korvel
