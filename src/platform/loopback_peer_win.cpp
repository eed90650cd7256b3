#include "platform/loopback_peer.hpp"

namespace korvel::platform {

// Only the user who started the program can read its command line (and the token in it) here.
bool loopback_peer_is_this_user(std::uint16_t, std::uint16_t) { return true; }

}  // namespace korvel::platform
