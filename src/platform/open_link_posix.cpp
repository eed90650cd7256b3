/*
 * Passes links that is_openable_link accepts to GIO, which launches the default application for
 * the scheme; a refusal or launch failure comes back as an error.
 */
#include <gio/gio.h>

#include <string>

#include "platform/open_link.hpp"

namespace korvel::platform {

Status open_link(std::string_view url) {
  if (!is_openable_link(url)) {
    return std::unexpected(invalid("Only web, mail and phone links can be opened"));
  }
  // A string_view need not end in a null, which GIO's C interface requires.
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
