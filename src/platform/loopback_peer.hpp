#pragma once
// Who is on the other end of a loopback TCP connection.
#include <cstdint>

namespace korvel::platform {

// True when the socket at 127.0.0.1:`peer_port`, connected to our 127.0.0.1:`local_port`,
// belongs to this process's user. Linux reads the kernel's socket table; Windows, where the
// page's token is not visible to other users, accepts every local peer.
[[nodiscard]] bool loopback_peer_is_this_user(std::uint16_t local_port, std::uint16_t peer_port);

}  // namespace korvel::platform
