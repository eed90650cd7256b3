#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "base/text.hpp"
#include "platform/app_state_dir.hpp"
#include "platform/environment.hpp"
#include "platform/files.hpp"
#include "platform/single_instance_shared.hpp"
#include "platform/single_instance.hpp"

namespace korvel::platform {

namespace {

namespace fs = std::filesystem;

// XDG_RUNTIME_DIR is the user's private folder when it is ours; else the app's cache folder,
// kept owner-only because the socket in it takes requests.
Result<fs::path> instance_dir(bool create) {
  if (auto runtime = env("XDG_RUNTIME_DIR"); runtime && !runtime->empty()) {
    fs::path dir = utf8_path(*runtime);
    struct stat st{};
    if (dir.is_absolute() && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()) {
      return dir;
    }
  }
  fs::path dir = app_state_dir();
  if (!create) return dir;
  if (auto claimed = claim_private_dir(dir); !claimed) return std::unexpected(claimed.error());
  return dir;
}

std::string file_name(std::string_view role, std::string_view suffix) {
  std::string name = "korvel-connector-";
  name.append(role).append(suffix);
  return name;
}

std::optional<sockaddr_un> socket_address(const fs::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.native().size() >= sizeof address.sun_path) return std::nullopt;
  std::memcpy(address.sun_path, path.c_str(), path.native().size() + 1);
  return address;
}

// Shared by the claim and its listening thread, which may outlive the claim by a moment.
struct Channel : ShowRequests {
  int wake_write = -1;

  ~Channel() {
    if (wake_write >= 0) ::close(wake_write);
  }

  void wake() const {
    char byte = 'w';
    ssize_t ignored = ::write(wake_write, &byte, 1);
    (void)ignored;
  }
};

// "show", sent in one go by a process that then closes; a peer that says nothing is dropped
// after two seconds.
bool read_request(int fd) {
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (text.size() < 16) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd one{fd, POLLIN, 0};
    int ready = ::poll(&one, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char buffer[16];
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text == "show";
}

void serve(std::shared_ptr<Channel> channel, int listener, int wake_read) {
  for (;;) {
    pollfd fds[2] = {{listener, POLLIN, 0}, {wake_read, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents != 0) {
      char bytes[64];
      ssize_t ignored = ::read(wake_read, bytes, sizeof bytes);
      (void)ignored;
      {
        std::lock_guard hold(channel->mutex);
        if (channel->stopped) break;
      }
      channel->deliver(false);
    }
    if (fds[0].revents & (POLLERR | POLLNVAL)) break;
    if (fds[0].revents & POLLIN) {
      int peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (peer < 0) continue;
      bool asked = read_request(peer);
      ::close(peer);
      if (asked) channel->deliver(true);
    }
  }
  ::close(listener);
  ::close(wake_read);
}

}  // namespace

struct SingleInstance::State {
  int lock_fd = -1;
  fs::path socket_path;  // empty when show requests cannot reach us
  std::shared_ptr<Channel> channel;
  std::thread listener;
  std::function<void()> quit;  // kept; nothing asks every instance to quit here

  ~State() {
    if (channel) {
      {
        std::lock_guard hold(channel->mutex);
        channel->stopped = true;
      }
      channel->wake();
    }
    if (listener.joinable()) {
      // From inside its own callback the thread cannot be waited for; it ends on its own.
      if (listener.get_id() == std::this_thread::get_id()) {
        listener.detach();
      } else {
        listener.join();
      }
    }
    // The socket goes while the lock is still ours, so a new owner's socket is never removed.
    if (!socket_path.empty()) ::unlink(socket_path.c_str());
    if (lock_fd >= 0) ::close(lock_fd);
  }

  // A listening socket beside the lock, and the thread that answers it. Best effort: without
  // it, this instance still runs and a second start's request fails.
  void listen(const fs::path& path) {
    auto address = socket_address(path);
    if (!address) return;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return;
    // Whatever stands at the name was left by an earlier owner: the lock is ours now.
    ::unlink(path.c_str());
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
      ::close(fd);
      return;
    }
    if (::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 8) != 0) {
      ::close(fd);
      ::unlink(path.c_str());
      return;
    }
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
      ::close(fd);
      ::unlink(path.c_str());
      return;
    }
    auto shared = std::make_shared<Channel>();
    shared->wake_write = wake[1];
    try {
      listener = std::thread(serve, shared, fd, wake[0]);
    } catch (const std::system_error&) {
      ::close(fd);
      ::close(wake[0]);
      ::unlink(path.c_str());
      return;
    }
    channel = std::move(shared);
    socket_path = path;
  }
};

SingleInstance::SingleInstance(std::unique_ptr<State> state) : state_(std::move(state)) {}
SingleInstance::SingleInstance(SingleInstance&&) noexcept = default;
SingleInstance& SingleInstance::operator=(SingleInstance&&) noexcept = default;
SingleInstance::~SingleInstance() = default;

Result<std::optional<SingleInstance>> SingleInstance::claim(std::string_view role) {
  if (auto checked = check_role(role); !checked) return std::unexpected(checked.error());
  auto dir = instance_dir(true);
  if (!dir) return std::unexpected(dir.error());
  auto state = std::make_unique<State>();
  fs::path lock_path = *dir / file_name(role, ".lock");
  state->lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (state->lock_fd < 0) return std::unexpected(os_error(errno));
  // The lock belongs to this open file: a second claim, even from this process, is refused.
  for (;;) {
    if (::flock(state->lock_fd, LOCK_EX | LOCK_NB) == 0) break;
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return std::optional<SingleInstance>();
    return std::unexpected(os_error(errno));
  }
  state->listen(*dir / file_name(role, ".sock"));
  return std::optional<SingleInstance>(SingleInstance(std::move(state)));
}

void SingleInstance::on_show_request(std::function<void()> show) {
  if (!state_ || !state_->channel) return;
  {
    std::lock_guard hold(state_->channel->mutex);
    state_->channel->show = std::move(show);
  }
  // A request that came before is answered now, from the listening thread.
  state_->channel->wake();
}

void SingleInstance::on_quit_request(std::function<void()> quit) {
  if (state_) state_->quit = std::move(quit);
}

Status ask_running_instance_to_show(std::string_view role) {
  if (auto checked = check_role(role); !checked) return checked;
  auto dir = instance_dir(false);
  if (!dir) return std::unexpected(dir.error());
  auto address = socket_address(*dir / file_name(role, ".sock"));
  if (!address) return std::unexpected(Error{ErrorKind::Os, "The path of the running instance's socket is too long"});
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(os_error(errno));
  timeval limit{2, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  int connected;
  do {
    connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address);
  } while (connected != 0 && errno == EINTR);
  if (connected != 0) {
    int error = errno;
    ::close(fd);
    Error failure = os_error(error);
    if (error == ECONNREFUSED) failure.kind = ErrorKind::NotFound;
    failure.message = "No running Korvel Connector could be asked to show itself: " + failure.message;
    return std::unexpected(failure);
  }
  static constexpr std::string_view kShow = "show";
  std::size_t sent = 0;
  while (sent < kShow.size()) {
    ssize_t n = ::send(fd, kShow.data() + sent, kShow.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int error = errno;
      ::close(fd);
      return std::unexpected(os_error(error));
    }
    sent += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return {};
}

}  // namespace korvel::platform
