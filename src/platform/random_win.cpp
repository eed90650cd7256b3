/*
 * Fills the span with one BCryptGenRandom call and turns a failure into a fixed Os error.
 */
#include <windows.h>
#include <bcrypt.h>

#include "platform/random.hpp"

namespace korvel::platform {

Status fill_random(std::span<unsigned char> bytes) {
  NTSTATUS status = BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()),
                                    BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  // NTSTATUS carries failure in its sign: errors are negative, success is zero or above.
  if (status < 0) return std::unexpected(Error{ErrorKind::Os, "The system's random source failed"});
  return {};
}

}  // namespace korvel::platform
