#include <gio/gio.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "platform/open_link.hpp"

namespace korvel::platform {

bool is_openable_link(std::string_view url) {
  auto colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  std::string scheme(url.substr(0, colon));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel";
}

Status open_link(std::string_view url) {
  if (!is_openable_link(url)) {
    return std::unexpected(invalid("Only web, mail and phone links can be opened"));
  }
  std::string text(url);
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(text.c_str(), nullptr, &error)) {
    std::string message = error && error->message ? error->message : "Could not open the link";
    if (error) g_error_free(error);
    return std::unexpected(Error{ErrorKind::Os, message});
  }
  return {};
}

}  // namespace korvel::platform
