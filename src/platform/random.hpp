#pragma once
// Bytes from the system's random source.
#include <span>

#include "base/error.hpp"

namespace korvel::platform {

[[nodiscard]] Status fill_random(std::span<unsigned char> bytes);

}  // namespace korvel::platform
