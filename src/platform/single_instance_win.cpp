#include <windows.h>
#include <sddl.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/single_instance_shared.hpp"
#include "platform/single_instance.hpp"
#include "platform/wide_win.hpp"

namespace korvel::platform {

namespace {

constexpr std::wstring_view kPrefix = L"ai.korvel.Connector.";
// Every role shares it: the installer sets it, waits for the window's and the watchdog's
// mutexes to go, then resets it.
constexpr const wchar_t* kQuitEvent = L"Local\\ai.korvel.Connector.quit";

Result<std::wstring> user_sid() {
  HANDLE raw = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) return std::unexpected(last_error());
  Handle token(raw);
  DWORD size = 0;
  ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::vector<BYTE> buffer(size);
  if (size == 0 || !::GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) {
    return std::unexpected(last_error());
  }
  wchar_t* text = nullptr;
  if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
    return std::unexpected(last_error());
  }
  std::wstring sid(text);
  ::LocalFree(text);
  return sid;
}

// Per user, not only per session: the user's SID is in the name.
std::wstring pipe_name(std::string_view role, const std::wstring& sid) {
  return L"\\\\.\\pipe\\" + std::wstring(kPrefix) + widen(role) + L"." + sid;
}

// Shared by the claim and its threads.
struct Channel : ShowRequests {
  std::function<void()> quit;
  Handle stop{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  Handle wake{::CreateEventW(nullptr, FALSE, FALSE, nullptr)};
};

// Waits for an overlapped operation, for the stop event, or for `limit`; false unless the
// operation finished. A cancelled operation is waited for, so `overlapped` can go.
bool finish(HANDLE pipe, OVERLAPPED& overlapped, HANDLE stop, HANDLE wake, Channel& channel, DWORD limit,
            DWORD& transferred) {
  for (;;) {
    HANDLE waits[3] = {overlapped.hEvent, stop, wake};
    DWORD count = wake ? 3 : 2;
    DWORD waited = ::WaitForMultipleObjects(count, waits, FALSE, limit);
    if (waited == WAIT_OBJECT_0) return ::GetOverlappedResult(pipe, &overlapped, &transferred, FALSE) != FALSE;
    if (waited == WAIT_OBJECT_0 + 2) {
      channel.deliver(false);
      continue;
    }
    ::CancelIo(pipe);
    ::GetOverlappedResult(pipe, &overlapped, &transferred, TRUE);
    return false;
  }
}

// One pipe instance serves the requests one after another; a second start waits its turn.
void serve(std::shared_ptr<Channel> channel, Handle pipe) {
  Handle done(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!done) return;
  for (;;) {
    if (::WaitForSingleObject(channel->stop.get(), 0) == WAIT_OBJECT_0) return;
    OVERLAPPED overlapped{};
    overlapped.hEvent = done.get();
    ::ResetEvent(done.get());
    DWORD n = 0;
    bool connected = ::ConnectNamedPipe(pipe.get(), &overlapped) != FALSE;
    if (!connected) {
      DWORD code = ::GetLastError();
      if (code == ERROR_PIPE_CONNECTED) {
        connected = true;
      } else if (code == ERROR_IO_PENDING) {
        connected = finish(pipe.get(), overlapped, channel->stop.get(), channel->wake.get(), *channel, INFINITE, n);
        if (!connected && ::WaitForSingleObject(channel->stop.get(), 0) == WAIT_OBJECT_0) return;
      } else if (code == ERROR_NO_DATA) {
        connected = true;  // the peer has gone already; what it wrote may still be there
      } else {
        return;  // the pipe is broken; requests fail on the asking side
      }
    }
    std::string text;
    // "show", sent in one go by a process that then closes; a silent peer is dropped after
    // two seconds.
    while (connected && text.size() < 16) {
      char buffer[16];
      overlapped = OVERLAPPED{};
      overlapped.hEvent = done.get();
      ::ResetEvent(done.get());
      n = 0;
      if (!::ReadFile(pipe.get(), buffer, sizeof buffer, &n, &overlapped)) {
        if (::GetLastError() != ERROR_IO_PENDING) break;
        if (!finish(pipe.get(), overlapped, channel->stop.get(), nullptr, *channel, 2000, n)) break;
      }
      if (n == 0) break;
      text.append(buffer, n);
    }
    ::DisconnectNamedPipe(pipe.get());
    if (text == "show") channel->deliver(true);
  }
}

void watch_quit(std::shared_ptr<Channel> channel, Handle quit_event) {
  HANDLE waits[2] = {quit_event.get(), channel->stop.get()};
  if (::WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) return;
  std::function<void()> call;
  {
    std::lock_guard hold(channel->mutex);
    if (channel->stopped) return;
    call = channel->quit;
  }
  if (call) call();
}

void end_thread(std::thread& thread) {
  if (!thread.joinable()) return;
  // From inside its own callback the thread cannot be waited for; it ends on its own.
  if (thread.get_id() == std::this_thread::get_id()) {
    thread.detach();
  } else {
    thread.join();
  }
}

}  // namespace

struct SingleInstance::State {
  Handle mutex;
  Handle quit_event;
  std::shared_ptr<Channel> channel = std::make_shared<Channel>();
  std::thread listener;
  std::thread quit_watcher;

  ~State() {
    {
      std::lock_guard hold(channel->mutex);
      channel->stopped = true;
    }
    ::SetEvent(channel->stop.get());
    end_thread(listener);
    end_thread(quit_watcher);
  }
};

SingleInstance::SingleInstance(std::unique_ptr<State> state) : state_(std::move(state)) {}
SingleInstance::SingleInstance(SingleInstance&&) noexcept = default;
SingleInstance& SingleInstance::operator=(SingleInstance&&) noexcept = default;
SingleInstance::~SingleInstance() = default;

Result<std::optional<SingleInstance>> SingleInstance::claim(std::string_view role) {
  if (auto checked = check_role(role); !checked) return std::unexpected(checked.error());
  std::wstring mutex_name = L"Local\\" + std::wstring(kPrefix) + widen(role);
  Handle mutex(::CreateMutexW(nullptr, FALSE, mutex_name.c_str()));
  if (!mutex) return std::unexpected(last_error());
  if (::GetLastError() == ERROR_ALREADY_EXISTS) return std::optional<SingleInstance>();

  auto state = std::make_unique<State>();
  state->mutex = std::move(mutex);
  if (!state->channel->stop || !state->channel->wake) return std::unexpected(last_error());
  // An installer that is already waiting for us finds the event set, and this start quits too.
  state->quit_event.reset(::CreateEventW(nullptr, TRUE, FALSE, kQuitEvent));

  // Show requests are best effort: without the pipe this instance still runs, and a second
  // start's request fails.
  auto sid = user_sid();
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  std::wstring only_user = L"D:P(A;;GA;;;" + (sid ? *sid : std::wstring()) + L")";
  if (sid && ::ConvertStringSecurityDescriptorToSecurityDescriptorW(only_user.c_str(), SDDL_REVISION_1, &descriptor,
                                                                     nullptr)) {
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    // The first instance of the name, or nothing: a pipe someone else made first is not used.
    Handle pipe(::CreateNamedPipeW(pipe_name(role, *sid).c_str(),
                                   PIPE_ACCESS_INBOUND | FILE_FLAG_FIRST_PIPE_INSTANCE | FILE_FLAG_OVERLAPPED,
                                   PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
                                   0, 64, 0, &attributes));
    ::LocalFree(descriptor);
    if (pipe) {
      try {
        state->listener = std::thread(serve, state->channel, std::move(pipe));
      } catch (const std::system_error&) {
      }
    }
  }
  return std::optional<SingleInstance>(SingleInstance(std::move(state)));
}

void SingleInstance::on_show_request(std::function<void()> show) {
  if (!state_) return;
  {
    std::lock_guard hold(state_->channel->mutex);
    state_->channel->show = std::move(show);
  }
  // A request that came before is answered now, from the listening thread.
  ::SetEvent(state_->channel->wake.get());
}

void SingleInstance::on_quit_request(std::function<void()> quit) {
  if (!state_) return;
  {
    std::lock_guard hold(state_->channel->mutex);
    state_->channel->quit = std::move(quit);
  }
  if (state_->quit_watcher.joinable() || !state_->quit_event) return;
  HANDLE copy = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), state_->quit_event.get(), ::GetCurrentProcess(), &copy, SYNCHRONIZE,
                         FALSE, 0)) {
    return;
  }
  try {
    state_->quit_watcher = std::thread(watch_quit, state_->channel, Handle(copy));
  } catch (const std::system_error&) {
  }
}

Status ask_running_instance_to_show(std::string_view role) {
  if (auto checked = check_role(role); !checked) return checked;
  auto sid = user_sid();
  if (!sid) return std::unexpected(sid.error());
  const std::wstring name = pipe_name(role, *sid);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  auto left = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  };
  for (;;) {
    // Identification only: whoever answers on the name cannot act as this user.
    Handle pipe(::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
    if (!pipe) {
      DWORD code = ::GetLastError();
      if (code == ERROR_PIPE_BUSY && left().count() > 0) {
        ::WaitNamedPipeW(name.c_str(), static_cast<DWORD>(left().count()));
        continue;
      }
      Error failure = win_error(code == ERROR_PIPE_BUSY ? ERROR_TIMEOUT : code);
      failure.message = "No running Korvel Connector could be asked to show itself: " + failure.message;
      return std::unexpected(failure);
    }
    // The running instance may then bring its window in front of this one.
    ::AllowSetForegroundWindow(ASFW_ANY);
    DWORD written = 0;
    if (::WriteFile(pipe.get(), "show", 4, &written, nullptr) && written == 4) return {};
    // A connection made while the instance was between two requests is dropped (Wine says
    // "Invalid handle"): ask again on a new one while there is time.
    Error failure = last_error();
    if (left().count() <= 20) return std::unexpected(failure);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace korvel::platform
