#pragma once
// Who is on the other end of a loopback TCP connection.
#include <array>
#include <cstdint>

namespace korvel::platform {

// One end of an IPv4 TCP connection: the address's four bytes in the order they are sent, and
// the port as a number.
struct Ipv4Endpoint {
  std::array<std::uint8_t, 4> address{};
  std::uint16_t port = 0;
};

// True when the peer's socket of the connection between `ours` and `peer` belongs to this
// process's user. Linux asks the kernel for that exact socket: established, and the user's;
// no answer or any doubt means no. Windows accepts every local peer: other users cannot read
// a process's command line there, and the token never stands on one.
[[nodiscard]] bool loopback_peer_is_this_user(const Ipv4Endpoint& ours, const Ipv4Endpoint& peer);

}  // namespace korvel::platform
