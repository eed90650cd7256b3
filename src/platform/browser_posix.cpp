#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <vector>

#include "base/text.hpp"
#include "platform/app_state_dir.hpp"
#include "platform/browser.hpp"
#include "platform/environment.hpp"
#include "platform/files.hpp"
#include "platform/spawn_posix.hpp"


namespace korvel::platform {

namespace {

namespace fs = std::filesystem;
using clock = std::chrono::steady_clock;

// Starts `program` with `args` (a bare name is looked up in PATH), in a process group of its
// own, its standard streams on /dev/null and no signal setting of ours.
Result<pid_t> spawn(const std::string& program, const std::vector<std::string>& args) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  auto started = spawn_in_own_group(program, args, actions);
  posix_spawn_file_actions_destroy(&actions);
  return started;
}

// A child nobody watches any more is still reaped, so it never lingers as a zombie.
void reap_later(pid_t pid) {
  try {
    std::thread([pid] {
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
  }
}

// Only absolute entries count: a relative one would make the current folder decide.
std::optional<fs::path> find_on_path(const std::string& name) {
  auto path = env("PATH");
  if (!path) return std::nullopt;
  std::string_view rest(*path);
  for (;;) {
    auto colon = rest.find(':');
    fs::path dir = utf8_path(rest.substr(0, colon));
    if (dir.is_absolute()) {
      fs::path candidate = dir / name;
      struct stat st{};
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
        return candidate;
      }
    }
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

std::optional<fs::path> find_chromium() {
  for (const char* name : {"chromium", "chromium-browser", "google-chrome"}) {
    if (auto found = find_on_path(name)) return found;
  }
  return std::nullopt;
}

}  // namespace

std::filesystem::path app_state_dir() {
  if (auto cache = env("XDG_CACHE_HOME"); cache && utf8_path(*cache).is_absolute()) {
    return utf8_path(*cache) / "korvel-connector";
  }
  return home_dir() / ".cache" / "korvel-connector";
}

std::filesystem::path app_window_profile_dir() { return app_state_dir() / "window"; }

// lstat, so a link is seen as one, never followed to whatever it names.
Status claim_private_dir(const fs::path& dir) {
  if (auto made = create_dirs(dir, 0700); !made) return made;
  struct stat st{};
  if (::lstat(dir.c_str(), &st) != 0) return std::unexpected(os_error(errno));
  auto refused = [&dir](const char* why) {
    return std::unexpected(Error{ErrorKind::AccessDenied, path_text(dir) + why});
  };
  if (S_ISLNK(st.st_mode)) return refused(" is a link");
  if (!S_ISDIR(st.st_mode)) return std::unexpected(os_error(ENOTDIR));
  if (st.st_uid != ::geteuid()) return refused(" belongs to another user");
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return std::unexpected(os_error(errno));
  return {};
}

struct BrowserWindow::State {
  pid_t pid = -1;  // -1: nothing to watch
  bool exited = false;
  clock::time_point started = clock::now();
  clock::time_point ended;

  ~State() {
    if (pid > 0 && !exited) reap_later(pid);
  }
};

BrowserWindow::BrowserWindow(std::unique_ptr<State> state) : state_(std::move(state)) {}
BrowserWindow::BrowserWindow(BrowserWindow&&) noexcept = default;
BrowserWindow& BrowserWindow::operator=(BrowserWindow&&) noexcept = default;
BrowserWindow::~BrowserWindow() = default;

Result<BrowserWindow> BrowserWindow::open(const std::string& url) {
  if (!is_web_address(url)) return std::unexpected(invalid("Only a web address can be opened in the browser"));
  auto state = std::make_unique<State>();
  if (auto chosen = env("KORVEL_BROWSER"); chosen && !chosen->empty()) {
    auto pid = spawn(*chosen, {url});
    if (!pid) {
      return std::unexpected(
          Error{pid.error().kind, "The browser KORVEL_BROWSER names could not be started: " + pid.error().message});
    }
    state->pid = *pid;
    return BrowserWindow(std::move(state));
  }
  if (auto chromium = find_chromium()) {
    // The profile holds the browser's cookies and storage for our page: the user's only.
    fs::path profile = app_window_profile_dir();
    for (const fs::path& dir : {profile.parent_path(), profile}) {
      if (auto claimed = claim_private_dir(dir); !claimed) return std::unexpected(claimed.error());
    }
    auto pid = spawn(path_string(*chromium), {"--app=" + url, "--user-data-dir=" + path_string(profile),
                                              "--window-size=900,780", "--no-first-run",
                                              "--no-default-browser-check"});
    if (!pid) return std::unexpected(pid.error());
    state->pid = *pid;
    return BrowserWindow(std::move(state));
  }
  // The default browser: xdg-open hands the address over and ends; its end is not the page's.
  auto opener = spawn("xdg-open", {url});
  if (!opener) {
    return std::unexpected(Error{opener.error().kind, "No browser could be started: " + opener.error().message});
  }
  reap_later(*opener);
  return BrowserWindow(std::move(state));
}

bool BrowserWindow::watched() const { return state_ && state_->pid > 0; }

bool BrowserWindow::running() {
  if (!watched() || state_->exited) return false;
  int status = 0;
  pid_t waited;
  do {
    waited = ::waitpid(state_->pid, &status, WNOHANG);
  } while (waited < 0 && errno == EINTR);
  if (waited == 0) return true;
  state_->exited = true;
  state_->ended = clock::now();
  return false;
}

std::chrono::steady_clock::duration BrowserWindow::lifetime() const {
  if (!watched()) return clock::duration::zero();
  return (state_->exited ? state_->ended : clock::now()) - state_->started;
}

// Raising another program's window needs the display server's own protocol, which this layer
// does not link; the caller opens the page again instead.
bool BrowserWindow::bring_forward() { return false; }

}  // namespace korvel::platform
