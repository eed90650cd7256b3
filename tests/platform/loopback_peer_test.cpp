#include "platform/loopback_peer.hpp"

#include <gtest/gtest.h>

#if defined(__linux__)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <utility>

namespace korvel {
namespace {

using platform::Ipv4Endpoint;

class Socket {
 public:
  explicit Socket(int fd = -1) : fd_(fd) {}
  ~Socket() { reset(); }
  Socket(Socket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Socket& operator=(Socket&& other) noexcept {
    reset();
    fd_ = std::exchange(other.fd_, -1);
    return *this;
  }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  [[nodiscard]] int get() const { return fd_; }

 private:
  int fd_;
};

Ipv4Endpoint endpoint(const char* address, std::uint16_t port) {
  Ipv4Endpoint end{.port = port};
  in_addr parsed{};
  EXPECT_EQ(::inet_pton(AF_INET, address, &parsed), 1);
  std::memcpy(end.address.data(), &parsed, 4);
  return end;
}

sockaddr_in ipv4(const char* address, std::uint16_t port) {
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_port = htons(port);
  ::inet_pton(AF_INET, address, &where.sin_addr);
  return where;
}

// A listener on 127.0.0.1, as the page server has one.
class Listener {
 public:
  Listener() : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in any = ipv4("127.0.0.1", 0);
    EXPECT_EQ(::bind(socket_.get(), reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
    EXPECT_EQ(::listen(socket_.get(), 16), 0);
    socklen_t size = sizeof any;
    ::getsockname(socket_.get(), reinterpret_cast<sockaddr*>(&any), &size);
    port_ = ntohs(any.sin_port);
  }
  [[nodiscard]] std::uint16_t port() const { return port_; }
  [[nodiscard]] Ipv4Endpoint ours() const { return endpoint("127.0.0.1", port_); }

  // The next connection, and the peer's end of it as the server sees it.
  std::pair<Socket, Ipv4Endpoint> accept() const {
    sockaddr_in peer{};
    socklen_t size = sizeof peer;
    Socket accepted(::accept4(socket_.get(), reinterpret_cast<sockaddr*>(&peer), &size, SOCK_CLOEXEC));
    Ipv4Endpoint end{.port = ntohs(peer.sin_port)};
    std::memcpy(end.address.data(), &peer.sin_addr, 4);
    return {std::move(accepted), end};
  }

 private:
  Socket socket_;
  std::uint16_t port_ = 0;
};

// A client socket bound to `from` (port 0: any), connected to the listener.
Socket connect_from(const Listener& listener, const char* from, std::uint16_t port = 0) {
  Socket client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  int on = 1;
  ::setsockopt(client.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in local = ipv4(from, port);
  EXPECT_EQ(::bind(client.get(), reinterpret_cast<sockaddr*>(&local), sizeof local), 0) << std::strerror(errno);
  sockaddr_in server = ipv4("127.0.0.1", listener.port());
  EXPECT_EQ(::connect(client.get(), reinterpret_cast<sockaddr*>(&server), sizeof server), 0) << std::strerror(errno);
  return client;
}

// Runs `connect` in a child process under another uid; the child keeps its connection open until
// the parent closes the pipe.
class OtherUser {
 public:
  template <class Connect>
  OtherUser(uid_t uid, Connect connect) {
    int ready[2], hold[2];
    EXPECT_EQ(::pipe(ready), 0);
    EXPECT_EQ(::pipe(hold), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(hold[1]);
      if (::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(2);
      Socket kept = connect();
      char byte = kept.get() >= 0 ? 'y' : 'n';
      if (::write(ready[1], &byte, 1) != 1) ::_exit(3);
      ::_exit(::read(hold[0], &byte, 1) < 0 ? 4 : 0);
    }
    ::close(ready[1]);
    ::close(hold[0]);
    hold_ = hold[1];
    char byte = 'n';
    connected_ = ::read(ready[0], &byte, 1) == 1 && byte == 'y';
    ::close(ready[0]);
  }
  ~OtherUser() {
    ::close(hold_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  [[nodiscard]] bool connected() const { return connected_; }

 private:
  pid_t pid_ = -1;
  int hold_ = -1;
  bool connected_ = false;
};

TEST(LoopbackPeerTest, TheUsersOwnConnectionIsTheUsers) {
  Listener listener;
  Socket client = connect_from(listener, "127.0.0.1");
  auto [accepted, peer] = listener.accept();
  EXPECT_TRUE(platform::loopback_peer_is_this_user(listener.ours(), peer));

  // The same port from another loopback address, or to another port, is no socket at all.
  Ipv4Endpoint elsewhere = peer;
  elsewhere.address[3] = 2;
  EXPECT_FALSE(platform::loopback_peer_is_this_user(listener.ours(), elsewhere));
  Ipv4Endpoint other_port = listener.ours();
  other_port.port = static_cast<std::uint16_t>(other_port.port + 1);
  EXPECT_FALSE(platform::loopback_peer_is_this_user(other_port, peer));
}

// A client's IPv6 socket connected to ::ffff:127.0.0.1 is known to the kernel only as IPv6.
TEST(LoopbackPeerTest, ADualStackClientIsFoundToo) {
  Socket client(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (client.get() < 0) GTEST_SKIP() << "no IPv6 here";
  Listener listener;
  sockaddr_in6 server{};
  server.sin6_family = AF_INET6;
  server.sin6_port = htons(listener.port());
  ::inet_pton(AF_INET6, "::ffff:127.0.0.1", &server.sin6_addr);
  ASSERT_EQ(::connect(client.get(), reinterpret_cast<sockaddr*>(&server), sizeof server), 0) << std::strerror(errno);
  auto [accepted, peer] = listener.accept();
  EXPECT_TRUE(platform::loopback_peer_is_this_user(listener.ours(), peer));
}

// A closed connection lingers in TIME_WAIT under uid 0: that is nobody's, even for root.
TEST(LoopbackPeerTest, AClosedConnectionIsNobodys) {
  Listener listener;
  Socket client = connect_from(listener, "127.0.0.1");
  auto [accepted, peer] = listener.accept();
  client.reset();
  EXPECT_FALSE(platform::loopback_peer_is_this_user(listener.ours(), peer));
  accepted.reset();
  EXPECT_FALSE(platform::loopback_peer_is_this_user(listener.ours(), peer));
}

// Another user binds 127.0.0.2 with the port of one of the user's live connections: the kernel
// tells the two sockets apart by their whole address.
TEST(LoopbackPeerTest, AnotherUserIsRefusedAlsoFromTheSamePortElsewhere) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  Listener listener;
  Socket mine = connect_from(listener, "127.0.0.1");
  auto [mine_accepted, mine_peer] = listener.accept();

  struct Case {
    const char* name;
    const char* from;
    bool same_port;
  } cases[] = {
      {"from 127.0.0.1", "127.0.0.1", false},
      {"from 127.0.0.2 with the user's port", "127.0.0.2", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint16_t port = c.same_port ? mine_peer.port : 0;
    OtherUser other(65534, [&] { return connect_from(listener, c.from, port); });
    ASSERT_TRUE(other.connected());
    auto [accepted, peer] = listener.accept();
    if (c.same_port) {
      EXPECT_EQ(peer.port, mine_peer.port);
    }
    EXPECT_FALSE(platform::loopback_peer_is_this_user(listener.ours(), peer));
  }
  EXPECT_TRUE(platform::loopback_peer_is_this_user(listener.ours(), mine_peer));
}

}  // namespace
}  // namespace korvel

#endif  // __linux__
