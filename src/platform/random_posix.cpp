/*
 * Fills the span from getrandom, looping until it is full or a call fails.
 */
#include <sys/random.h>

#include <cerrno>

#include "platform/random.hpp"

namespace korvel::platform {

Status fill_random(std::span<unsigned char> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t got = getrandom(bytes.data() + done, bytes.size() - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error(errno));
    }
    // A call may return fewer bytes than asked: 256 of 300 leaves 44 for the next.
    done += static_cast<std::size_t>(got);
  }
  return {};
}

}  // namespace korvel::platform
