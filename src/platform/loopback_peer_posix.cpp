#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/loopback_peer.hpp"

namespace korvel::platform {

namespace {

// 127.0.0.1 as the kernel's socket table writes it: the address's bytes in host order.
constexpr const char* kLoopbackHex = "0100007F";

std::string endpoint_text(std::uint16_t port) {
  char text[16];
  std::snprintf(text, sizeof text, "%s:%04X", kLoopbackHex, static_cast<unsigned>(port));
  return text;
}

}  // namespace

// The peer's own socket is in /proc/net/tcp with its owner: local address the peer's port,
// remote address ours. A peer that cannot be found there is not trusted.
bool loopback_peer_is_this_user(std::uint16_t local_port, std::uint16_t peer_port) {
  std::ifstream table("/proc/net/tcp");
  if (!table) return false;
  const std::string peer = endpoint_text(peer_port);
  const std::string ours = endpoint_text(local_port);
  std::string line;
  std::getline(table, line);  // the column names
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits;
    long uid = -1;
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid)) continue;
    if (local == peer && remote == ours) return uid == static_cast<long>(geteuid());
  }
  return false;
}

}  // namespace korvel::platform
