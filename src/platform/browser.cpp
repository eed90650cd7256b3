#include "platform/browser.hpp"

#include "base/text.hpp"

namespace korvel::platform {

// The address goes to a program as an argument of its own: anything but a web address (an
// option such as "--foo", a file name) is refused before it could be read as something else.
bool is_web_address(std::string_view url) {
  return starts_with_any_case(url, "http://") || starts_with_any_case(url, "https://");
}

}  // namespace korvel::platform
