#pragma once
// SHA-256 (FIPS 180-4), for comparing file contents without keeping them.
#include <string>
#include <string_view>

namespace korvel {

// Lowercase hexadecimal digest, 64 characters.
[[nodiscard]] std::string sha256_hex(std::string_view bytes);

}  // namespace korvel
