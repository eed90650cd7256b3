// Which links may leave the app, the same on every OS.
#include <string>

#include "base/text.hpp"
#include "platform/open_link.hpp"

namespace korvel::platform {

bool is_openable_link(std::string_view url) {
  auto colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  std::string scheme = ascii_lower(url.substr(0, colon));
  return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel";
}

}  // namespace korvel::platform
