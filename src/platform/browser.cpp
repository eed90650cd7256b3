#include "platform/browser.hpp"

namespace korvel::platform {

// The address goes to a program as an argument of its own: anything but a web address (an
// option such as "--foo", a file name) is refused before it could be read as something else.
bool is_web_address(std::string_view url) {
  auto starts = [&](std::string_view prefix) {
    if (url.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
      char c = url[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != prefix[i]) return false;
    }
    return true;
  };
  return starts("http://") || starts("https://");
}

}  // namespace korvel::platform
