#pragma once
// The one place for what a Korvel API key and a model may be. Every path that takes a key
// (connect, previews, remembering and saving it, the command line's readers, the watchdog) asks
// it before anything is written: a key goes into shell-read .env files, JSON and TOML, and no real
// key holds white space, quotes, backslashes, `$` or backquotes.
#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace korvel {

inline constexpr std::size_t kMaxApiKeyBytes = 1024;

// `key` is already trimmed and not empty. Refuses, in this order, a control character, white
// space or one of ' " \ $ `, and more than kMaxApiKeyBytes bytes; each with its own text.
[[nodiscard]] Status check_api_key(std::string_view key);

// The key as given, trimmed: "Korvel API key is required" when nothing is left, else
// check_api_key's answer.
[[nodiscard]] Result<std::string> read_api_key(std::string_view given);

// How a client takes its model. The clients that write it into their own settings take only a
// plain id (letters, digits, - . _); Codex takes any text and the default model when blank.
enum class ModelRule { PlainId, AnyOrDefault };

// Letters, digits, '-', '.' and '_', at least one.
[[nodiscard]] bool is_valid_model_id(std::string_view model);

// The model as given, trimmed, by `rule`: "Invalid model id" when a plain id is broken.
[[nodiscard]] Result<std::string> read_model(std::string_view given, ModelRule rule);

}  // namespace korvel
