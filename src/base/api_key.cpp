/*
 * Decides which key and model texts are accepted. read_api_key trims, refuses blank text and
 * leaves the rest to check_api_key, which answers with the first rule broken; read_model trims and
 * applies the rule its caller names. Refusals are InvalidInput errors with fixed texts that do not
 * repeat the value given.
 */
#include "base/api_key.hpp"

#include "base/constants.hpp"
#include "base/text.hpp"

namespace korvel {

namespace {

bool has_white_space(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    auto c = decode_utf8(text, pos);
    if (!c) {
      // decode_utf8 leaves pos alone on failure, so without this step the loop would not end;
      // white space after a broken byte is still found.
      ++pos;
      continue;
    }
    if (is_unicode_white_space(*c)) return true;
  }
  return false;
}

}  // namespace

Status check_api_key(std::string_view key) {
  // Tab and newline are also white space, but get this text because this check runs first.
  if (has_control_character(key)) return std::unexpected(invalid("Korvel API key contains a control character"));
  if (has_white_space(key) || key.find_first_of("'\"\\$`") != std::string_view::npos) {
    return std::unexpected(
        invalid("A Korvel API key has no spaces, quotes, backslashes, $ or backquotes: paste it again"));
  }
  if (key.size() > kMaxApiKeyBytes) return std::unexpected(invalid("A Korvel API key is at most 1024 characters"));
  return {};
}

Result<std::string> read_api_key(std::string_view given) {
  std::string key = trim(given);
  if (key.empty()) return std::unexpected(invalid("Korvel API key is required"));
  if (auto checked = check_api_key(key); !checked) return std::unexpected(checked.error());
  return key;
}

bool is_valid_model_id(std::string_view model) {
  if (model.empty()) return false;
  for (unsigned char c : model) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '.' || c == '_';
    if (!ok) return false;
  }
  return true;
}

Result<std::string> read_model(std::string_view given, ModelRule rule) {
  std::string model = trim(given);
  switch (rule) {
    case ModelRule::PlainId:
      if (!is_valid_model_id(model)) return std::unexpected(invalid("Invalid model id"));
      break;
    case ModelRule::AnyOrDefault:
      // Only blank text is replaced; anything else passes unchecked.
      if (model.empty()) model = std::string(kDefaultModel);
      break;
  }
  return model;
}

}  // namespace korvel
