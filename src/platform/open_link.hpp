#pragma once
// Opens a link in the user's default application, never through a shell.
#include <string_view>

#include "base/error.hpp"

namespace korvel::platform {

// Only http, https, mailto and tel links are opened; anything else is refused.
[[nodiscard]] bool is_openable_link(std::string_view url);
[[nodiscard]] Status open_link(std::string_view url);

}  // namespace korvel::platform
