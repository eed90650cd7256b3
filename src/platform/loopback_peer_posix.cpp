#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/loopback_peer.hpp"

namespace korvel::platform {

namespace {

// Failed: no usable answer came, so the socket may still get it later.
enum class Lookup { Owner, NotFound, Refused, Failed };

// The address as the kernel's diagnostics id holds it: IPv4 in the first word, or an IPv6
// socket's view of it, ::ffff:a.b.c.d.
void put_address(__be32 (&slot)[4], const Ipv4Endpoint& end, int family) {
  std::memset(slot, 0, sizeof slot);
  std::uint32_t word = 0;
  std::memcpy(&word, end.address.data(), 4);
  if (family == AF_INET) {
    slot[0] = word;
  } else {
    slot[2] = htonl(0xFFFF);
    slot[3] = word;
  }
}

bool same_address(const __be32 (&slot)[4], const Ipv4Endpoint& end, int family) {
  __be32 expected[4];
  put_address(expected, end, family);
  return std::memcmp(slot, expected, sizeof expected) == 0;
}

// One netlink socket per thread that asks, kept: a refused peer costs a round trip to the
// kernel, not a socket of its own as well.
class DiagSocket {
 public:
  DiagSocket() = default;
  ~DiagSocket() { reset(); }
  DiagSocket(const DiagSocket&) = delete;
  DiagSocket& operator=(const DiagSocket&) = delete;
  // Opened when first asked, and again after a failure: a late answer must not be read as the
  // next one's.
  int get() {
    if (fd_ < 0) fd_ = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    return fd_;
  }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  __u32 next_sequence() { return ++sequence_; }

 private:
  int fd_ = -1;
  __u32 sequence_ = 0;
};

thread_local DiagSocket t_diag;

// One exact lookup (not a dump) of the peer's socket: local side the peer's address and port,
// remote side ours. The kernel answers at once; a second is the most we wait.
Lookup ask_kernel(int fd, __u32 sequence, const Ipv4Endpoint& ours, const Ipv4Endpoint& peer, int family) {

  struct {
    nlmsghdr header;
    inet_diag_req_v2 body;
  } request{};
  request.header.nlmsg_len = sizeof request;
  request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  request.header.nlmsg_flags = NLM_F_REQUEST;
  request.header.nlmsg_seq = sequence;
  request.body.sdiag_family = static_cast<__u8>(family);
  request.body.sdiag_protocol = IPPROTO_TCP;
  request.body.idiag_states = ~0U;
  request.body.id.idiag_sport = htons(peer.port);
  request.body.id.idiag_dport = htons(ours.port);
  put_address(request.body.id.idiag_src, peer, family);
  put_address(request.body.id.idiag_dst, ours, family);
  request.body.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  request.body.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  ssize_t sent;
  do {
    sent = ::sendto(fd, &request, sizeof request, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel);
  } while (sent < 0 && errno == EINTR);
  if (sent != static_cast<ssize_t>(sizeof request)) return Lookup::Failed;

  alignas(nlmsghdr) char buffer[8192];
  for (;;) {
    pollfd ready{fd, POLLIN, 0};
    int polled = ::poll(&ready, 1, 1000);
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) return Lookup::Failed;
    sockaddr_nl from{};
    socklen_t from_size = sizeof from;
    ssize_t got = ::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &from_size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0 || from.nl_pid != 0) return Lookup::Failed;
    auto left = static_cast<unsigned>(got);
    for (auto* message = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(message, left);
         message = NLMSG_NEXT(message, left)) {
      if (message->nlmsg_seq != sequence) continue;
      if (message->nlmsg_type == NLMSG_ERROR) {
        if (message->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr))) return Lookup::Failed;
        const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(message));
        return error->error == -ENOENT ? Lookup::NotFound : Lookup::Refused;
      }
      if (message->nlmsg_type != SOCK_DIAG_BY_FAMILY) continue;
      if (message->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) return Lookup::Failed;
      const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(message));
      // The kernel says which socket it found: it must be the one asked for, connected, and ours.
      int answered = found->idiag_family;
      if (answered != AF_INET && answered != AF_INET6) return Lookup::Refused;
      bool same = found->id.idiag_sport == htons(peer.port) && found->id.idiag_dport == htons(ours.port) &&
                  same_address(found->id.idiag_src, peer, answered) &&
                  same_address(found->id.idiag_dst, ours, answered);
      bool owner = same && found->idiag_state == TCP_ESTABLISHED && found->idiag_uid == ::geteuid();
      return owner ? Lookup::Owner : Lookup::Refused;
    }
  }
}

Lookup look_up(const Ipv4Endpoint& ours, const Ipv4Endpoint& peer, int family) {
  int fd = t_diag.get();
  if (fd < 0) return Lookup::Refused;
  Lookup found = ask_kernel(fd, t_diag.next_sequence(), ours, peer, family);
  if (found == Lookup::Failed) t_diag.reset();
  return found;
}

}  // namespace

// A client that connected with an IPv6 socket to ::ffff:127.0.0.1 is known to the kernel only
// under that family, so a socket not found as IPv4 is looked for there.
bool loopback_peer_is_this_user(const Ipv4Endpoint& ours, const Ipv4Endpoint& peer) {
  switch (look_up(ours, peer, AF_INET)) {
    case Lookup::Owner:
      return true;
    case Lookup::Refused:
    case Lookup::Failed:
      return false;
    case Lookup::NotFound:
      break;
  }
  return look_up(ours, peer, AF_INET6) == Lookup::Owner;
}

}  // namespace korvel::platform
