#include "base/api_key.hpp"

#include "base/text.hpp"

namespace korvel {

namespace {

bool has_white_space(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    auto c = decode_utf8(text, pos);
    if (!c) {
      ++pos;
      continue;
    }
    if (is_unicode_white_space(*c)) return true;
  }
  return false;
}

}  // namespace

Status check_api_key(std::string_view key) {
  if (has_control_character(key)) return std::unexpected(invalid("Korvel API key contains a control character"));
  if (has_white_space(key) || key.find_first_of("'\"\\$`") != std::string_view::npos) {
    return std::unexpected(
        invalid("A Korvel API key has no spaces, quotes, backslashes, $ or backquotes: paste it again"));
  }
  if (key.size() > kMaxApiKeyBytes) return std::unexpected(invalid("A Korvel API key is at most 1024 characters"));
  return {};
}

}  // namespace korvel
