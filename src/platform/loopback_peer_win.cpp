/*
 * Answers yes for every pair of endpoints, looking at neither.
 */
#include "platform/loopback_peer.hpp"

namespace korvel::platform {

bool loopback_peer_is_this_user(const Ipv4Endpoint&, const Ipv4Endpoint&) { return true; }

}  // namespace korvel::platform
