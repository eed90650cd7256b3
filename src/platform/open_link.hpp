#pragma once
// Opens a link in the user's default application, never through a shell.
#include <string_view>

#include "app/error.hpp"

namespace korvel::platform {

// Only http, https, mailto and tel links are opened; anything else is refused.
bool is_openable_link(std::string_view url);
Status open_link(std::string_view url);

}  // namespace korvel::platform
