#include "web/app.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <optional>
#include <thread>

#include "base/constants.hpp"
#include "base/text.hpp"
#include "actions/codex_watchdog.hpp"
#include "clients/known_keys.hpp"
#include "platform/app_state_dir.hpp"
#include "platform/browser.hpp"
#include "platform/console.hpp"
#include "platform/credential_store.hpp"
#include "platform/environment.hpp"
#include "platform/single_instance.hpp"
#include "web/server.hpp"

namespace korvel::web {

namespace {

using namespace std::chrono_literals;

// A browser that exits sooner handed the page to one already running (Edge and Chrome do).
constexpr auto kBrowserSettled = 5s;
constexpr auto kPageGone = 20s;
constexpr auto kWatchInterval = 20s;
constexpr std::uintmax_t kMaxLogBytes = 1024 * 1024;

std::atomic<bool> g_stop{false};

}  // namespace

int run_app_window(const FatalReport& fatal, LinkOpener open_link) {
  constexpr std::string_view kNoWindow = "Korvel Connector could not open its window: ";
  // A link or another user's folder where ours belongs would hold the browser profile or the
  // lock; a folder that cannot be made only costs the lock, as below.
  if (auto own = platform::claim_private_dir(platform::app_state_dir());
      !own && own.error().kind == ErrorKind::AccessDenied) {
    fatal(std::string(kNoWindow) + own.error().message);
    return 1;
  }
  auto claimed = platform::SingleInstance::claim("window");
  if (claimed && !*claimed) {
    if (auto asked = platform::ask_running_instance_to_show("window"); !asked) {
      fatal("Korvel Connector is already running, but did not answer: " + asked.error().message);
      return 1;
    }
    return 0;
  }
  // Without a claim (no folder for its lock) the window still opens; only a second start
  // would then open a second one.
  std::optional<platform::SingleInstance> instance;
  if (claimed) instance = std::move(**claimed);

  try {
    start_codex_watchdog(FirstPass::WhenReleased);
  } catch (...) {
    fatal("failed to spawn thread");
    return 1;
  }
  platform::credential_store_connect();
  auto server = PageServer::start(
      {.port = 0, .page_arrived = [] { release_codex_watchdog(); }, .open_link = open_link});
  if (!server) {
    fatal("Korvel Connector could not start: " + server.error().message);
    return 1;
  }
  // The browser is sent a one-time code, never the token: any local user can read a program's
  // arguments.
  auto open_browser = [&server]() -> Result<platform::BrowserWindow> {
    auto url = (*server)->open_url(kPageGone);
    if (!url) return std::unexpected(url.error());
    return platform::BrowserWindow::open(*url);
  };
  auto browser = open_browser();
  if (!browser) {
    fatal(std::string(kNoWindow) + browser.error().message);
    return 1;
  }

  std::atomic<bool> show{false};
  if (instance) {
    instance->on_show_request([&show] { show = true; });
    instance->on_quit_request([] { g_stop = true; });
  }
  platform::stop_on_request(g_stop);
  while (!g_stop) {
    std::this_thread::sleep_for(100ms);
    if (show.exchange(false)) {
      // The page is open while it keeps a request open; else it is opened again.
      bool page_open = (*server)->idle_for() == std::chrono::steady_clock::duration::zero();
      if (!page_open || !browser->bring_forward()) {
        if (auto reopened = open_browser()) browser = std::move(reopened);
      }
    }
    if (browser->watched() && !browser->running() && browser->lifetime() >= kBrowserSettled) break;
    if ((*server)->idle_for() >= kPageGone) break;
  }
  return 0;
}

int run_page_server(std::uint16_t port, const FatalReport& fatal, LinkOpener open_link) {
  try {
    start_codex_watchdog(FirstPass::WhenReleased);
  } catch (...) {
    fatal("failed to spawn thread");
    return 1;
  }
  auto server = PageServer::start(
      {.port = port, .page_arrived = [] { release_codex_watchdog(); }, .open_link = open_link});
  if (!server) {
    fatal(server.error().message);
    return 1;
  }
  platform::stop_on_request(g_stop);
  std::printf("%s\n", (*server)->page_url().c_str());
  std::fflush(stdout);
  while (!g_stop) std::this_thread::sleep_for(100ms);
  return 0;
}

void append_log_line(const std::filesystem::path& log, const std::string& line) {
  std::error_code ec;
  std::filesystem::create_directories(log.parent_path(), ec);
  std::time_t now = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  std::string text = std::string(stamp) + "  " + line + "\n";
  auto size = std::filesystem::file_size(log, ec);
  if (!ec && size + text.size() > kMaxLogBytes) {
    auto older = log;
    older += ".1";
    std::filesystem::rename(log, older, ec);
  }
  std::ofstream out(log, std::ios::binary | std::ios::app);
  out << text;
}

int run_logged_watchdog(const std::filesystem::path& log) {
  auto claimed = platform::SingleInstance::claim("watch");
  if (claimed && !*claimed) return 0;  // one is running already
  std::optional<platform::SingleInstance> instance;
  if (claimed) {
    instance = std::move(**claimed);
    instance->on_quit_request([] { g_stop = true; });
  }
  platform::stop_on_request(g_stop);
  const std::optional<std::string> key = api_key_from_environment();
  auto tell = [&log](const std::string& line) { append_log_line(log, line); };
  tell("keeping Codex connected, checking every 20 seconds; the key comes from " +
       (key ? std::string(kApiKeyVariable) : std::string("the saved key")));
  keep_codex_connected(g_stop, kWatchInterval, key, tell);
  tell("stopped");
  return 0;
}

}  // namespace korvel::web
