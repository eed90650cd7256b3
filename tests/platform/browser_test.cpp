/*
 * Runs BrowserWindow against shell scripts that pose as browsers, so the tests see the exact
 * arguments and the process id without a real browser. Script and test talk through three files in
 * the test's home: the script publishes its pid and then its arguments, and stays until the test
 * creates the release file. A test that starts several browsers calls forget_run before each
 * start, or it would read the run before. Which script is started depends on KORVEL_BROWSER or on
 * the name the script is given.
 */
#include "platform/browser.hpp"

#include <gtest/gtest.h>

#if KORVEL_POSIX_TESTS
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "support/fake_programs.hpp"

namespace korvel {
namespace {

using platform::BrowserWindow;
using testing::read_file;
using testing::ScopedEnv;
using testing::write_file;

// Waits for a condition with a generous deadline; speed is not what these tests check.
template <class Condition>
bool eventually(Condition condition) {
  // The condition is tested before the deadline, so one that already holds returns without
  // sleeping. It may be called many times and should bear repeating.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Gives each test an environment in which neither variable has a value, and the scripts and files
// that stand for a browser run. Tests set KORVEL_BROWSER by calling emplace on browser_, which
// destroys the guard from SetUp before it builds the new one.
class BrowserTest : public testing::FakeProgramsTest {
 protected:
  void SetUp() override {
    FakeProgramsTest::SetUp();
    cache_.emplace("XDG_CACHE_HOME", std::nullopt);
    browser_.emplace("KORVEL_BROWSER", std::nullopt);
  }
  void TearDown() override {
    // Undoes SetUp in reverse: the guards go while the base fixture is still set up.
    browser_.reset();
    cache_.reset();
    FakeProgramsTest::TearDown();
  }

  fs::path args_file() const { return home() / "args"; }
  fs::path pid_file() const { return home() / "pid"; }
  fs::path release_file() const { return home() / "release"; }

  // A browser that writes its process id and its arguments, one per line, then stays until
  // the test lets it go.
  fs::path add_browser(const std::string& name, bool stays = true) const {
    // Each file is written under a .tmp name and then renamed, so a test that sees it never reads
    // half of it. The pid comes first: once the arguments are there, the pid file can be read
    // without waiting. The quoted "$@" keeps each argument whole, and mv and sleep are called by
    // full path so that they do not depend on PATH.
    std::string body = "echo $$ > '" + pid_file().string() + ".tmp'\n/bin/mv '" + pid_file().string() + ".tmp' '" +
                       pid_file().string() + "'\n" + "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                       args_file().string() + ".tmp'\n/bin/mv '" + args_file().string() + ".tmp' '" +
                       args_file().string() + "'\n";
    if (stays) body += "while [ ! -e '" + release_file().string() + "' ]; do /bin/sleep 0.02; done\n";
    return add_program(name, body);
  }

  // Waits, because the script runs on after open returns. If nothing is recorded in time the
  // nullopt differs from any expected string, and the comparison in the test fails.
  std::optional<std::string> recorded_args() const {
    if (!eventually([&] { return fs::exists(args_file()); })) return std::nullopt;
    return read_file(args_file());
  }

  // An old args file would satisfy recorded_args at once with the previous address, and an old
  // release file would let the new script end straight away. Files that do not exist are no error.
  void forget_run() const {
    fs::remove(args_file());
    fs::remove(pid_file());
    fs::remove(release_file());
  }

 protected:
  std::optional<ScopedEnv> cache_;
  std::optional<ScopedEnv> browser_;
};

TEST_F(BrowserTest, TheProgramKorvelBrowserNamesIsWatchedUntilItEnds) {
  browser_.emplace("KORVEL_BROWSER", add_browser("my-browser").string());
  const std::string url = "http://127.0.0.1:47100/?session=abc";
  auto window = BrowserWindow::open(url);
  ASSERT_TRUE(window) << window.error().message;
  EXPECT_TRUE(window->watched());
  EXPECT_TRUE(window->running());
  EXPECT_EQ(recorded_args(), url + "\n");
  pid_t pid = std::stoi(read_file(pid_file()));
  // A process whose group id equals its own id leads that group.
  EXPECT_EQ(::getpgid(pid), pid) << "the browser gets a process group of its own";
  EXPECT_FALSE(window->bring_forward());

  write_file(release_file(), "");
  EXPECT_TRUE(eventually([&] { return !window->running(); }));
  // Reaped, not left as a zombie.
  EXPECT_EQ(::kill(pid, 0), -1);
  // Signal 0 sends nothing and only asks whether the process exists. A zombie would still be
  // found, so ESRCH shows that it was waited for.
  EXPECT_EQ(errno, ESRCH);
  auto lived = window->lifetime();
  EXPECT_GT(lived.count(), 0);
  // Gives a lifetime that is still counting time to move away from the value just read.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(window->lifetime(), lived) << "the lifetime ends with the process";
  EXPECT_FALSE(window->running());
}

// The addresses hold what a shell or a careless quoting step would alter: runs of spaces, both
// quotes, substitutions, a redirection and trailing backslashes. The script prints one argument
// per line, so "a b  c" split at its spaces would show as three lines. The upper-case scheme must
// be accepted and passed on as written.
TEST_F(BrowserTest, TheAddressReachesTheProgramAsOneUnchangedArgument) {
  browser_.emplace("KORVEL_BROWSER", add_browser("my-browser").string());
  for (std::string url : {
           "http://127.0.0.1:1/a b  c",
           "https://example.test/?q=\"quoted\"&r='single'",
           "http://x/;echo injected;",
           "http://x/$(id)`id`$HOME|cat>out&*?",
           "HTTP://x/\\back\\slash\\",
           "http://x/\xC3\xA4\xE2\x82\xAC",
       }) {
    forget_run();
    auto window = BrowserWindow::open(url);
    ASSERT_TRUE(window) << window.error().message;
    EXPECT_EQ(recorded_args(), url + "\n");
    write_file(release_file(), "");
    EXPECT_TRUE(eventually([&] { return !window->running(); })) << url;
  }
  // To a shell, the "cat>out" in the fourth address would be a redirection that creates this file.
  EXPECT_FALSE(fs::exists(home() / "out"));
}

// Addresses that look like options, other schemes, plain paths, a leading space and a scheme that
// merely begins with "http" must all be refused as invalid input before a process starts.
TEST_F(BrowserTest, OnlyWebAddressesAreOpened) {
  browser_.emplace("KORVEL_BROWSER", add_browser("my-browser").string());
  for (std::string url : {"", "--help", "-x", "file:///etc/passwd", "javascript:alert(1)", "/tmp/page.html",
                          " http://x/", "httpx://x/"}) {
    auto window = BrowserWindow::open(url);
    ASSERT_FALSE(window) << url;
    EXPECT_EQ(window.error().kind, ErrorKind::InvalidInput);
  }
  // That something does not happen cannot be polled for, so a wrongly started script gets a moment
  // to show itself. The pid file is the first thing it publishes.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(fs::exists(pid_file())) << "no browser was started";
}

// Chromium started on a profile that is already open hands the address to the running browser and
// exits, so a process worth watching needs a separate folder. An absolute XDG_CACHE_HOME moves
// that folder; a relative one is ignored in favour of .cache in the home.
TEST_F(BrowserTest, AChromiumAppWindowGetsAProfileOfItsOwn) {
  struct Case {
    std::optional<std::string> cache_home;
    fs::path profile;
  } cases[] = {
      {std::nullopt, home() / ".cache" / "korvel-connector" / "window"},
      {(home() / "cache").string(), home() / "cache" / "korvel-connector" / "window"},
      {"relative", home() / ".cache" / "korvel-connector" / "window"},
  };
  add_browser("chromium-browser");
  add_browser("google-chrome");  // found after Chromium, so never started here
  const std::string url = "http://127.0.0.1:47100/";
  for (const auto& c : cases) {
    forget_run();
    ScopedEnv cache("XDG_CACHE_HOME", c.cache_home);
    EXPECT_EQ(platform::app_window_profile_dir(), c.profile);
    auto window = BrowserWindow::open(url);
    ASSERT_TRUE(window) << window.error().message;
    EXPECT_TRUE(window->watched());
    // Compares the whole list, so an added, missing or reordered switch fails the test.
    EXPECT_EQ(recorded_args(), "--app=" + url + "\n--user-data-dir=" + c.profile.string() +
                                   "\n--window-size=900,780\n--no-first-run\n--no-default-browser-check\n");
    EXPECT_TRUE(fs::is_directory(c.profile));
    EXPECT_MODE(c.profile, 0700);
    write_file(release_file(), "");
    EXPECT_TRUE(eventually([&] { return !window->running(); }));
  }
}

// Another user's folder, or a link, where ours belongs could hold the user's browser profile.
TEST_F(BrowserTest, AStateFolderThatIsNotTheUsersOwnStopsTheWindow) {
  const fs::path state = home() / ".cache" / "korvel-connector";
  const fs::path elsewhere = home() / "elsewhere";
  struct Case {
    const char* name;
    fs::path folder;  // the one made a link or given away
    bool link;
  } cases[] = {
      {"the state folder a link", state, true},
      {"the profile a link", state / "window", true},
      {"the state folder another user's", state, false},
      {"the profile another user's", state / "window", false},
  };
  add_browser("chromium");
  for (const auto& c : cases) {
    // Without root the two cases about another user are skipped and the link cases still run.
    if (!c.link && ::geteuid() != 0) continue;  // only root can give a folder away
    SCOPED_TRACE(c.name);
    forget_run();
    // remove_all on a link deletes the link and not its target, so the target is cleared
    // separately.
    fs::remove_all(state);
    fs::remove_all(elsewhere);
    fs::create_directories(elsewhere);
    // Makes the folders above the one under test as ordinary folders of the current user, so that
    // only c.folder can be the cause of the refusal.
    fs::create_directories(c.folder.parent_path());
    if (c.link) {
      fs::create_directory_symlink(elsewhere, c.folder);
    } else {
      fs::create_directories(c.folder);
      ASSERT_EQ(::chown(c.folder.c_str(), 65534, 65534), 0);
    }
    auto window = BrowserWindow::open("http://127.0.0.1:47100/");
    ASSERT_FALSE(window);
    // The message has to name the folder at fault, which tells a bad state folder from a bad
    // profile inside it.
    EXPECT_EQ(window.error().message, c.folder.string() + (c.link ? " is a link" : " belongs to another user"));
    EXPECT_TRUE(fs::is_empty(elsewhere)) << "nothing was made through the link";
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(fs::exists(pid_file())) << "no browser was started";
  }
  // The last case that ran leaves its link or given-away folder behind.
  fs::remove_all(state);
}

// The opener passes the address on and ends, so its life says nothing about the browser's window.
// The result is therefore unwatched, never counts as running and cannot be brought forward.
TEST_F(BrowserTest, WithoutChromiumTheDefaultBrowserGetsTheAddress) {
  add_browser("xdg-open", false);
  const std::string url = "https://korvel.test/page";
  auto window = BrowserWindow::open(url);
  ASSERT_TRUE(window) << window.error().message;
  EXPECT_FALSE(window->watched());
  EXPECT_FALSE(window->running());
  EXPECT_FALSE(window->bring_forward());
  EXPECT_EQ(recorded_args(), url + "\n");
  // Needs no wait of its own, since recorded_args has returned and the script publishes the pid
  // before the arguments.
  pid_t pid = std::stoi(read_file(pid_file()));
  // The opener is reaped although nobody watches it.
  EXPECT_TRUE(eventually([&] { return ::kill(pid, 0) == -1 && errno == ESRCH; }));
}

// No script is added and SetUp left KORVEL_BROWSER without a value. Only part of the message is
// compared, so it may carry further detail.
TEST_F(BrowserTest, NoBrowserAtAllIsAnError) {
  auto window = BrowserWindow::open("http://127.0.0.1:1/");
  ASSERT_FALSE(window);
  EXPECT_NE(window.error().message.find("No browser could be started"), std::string::npos)
      << window.error().message;
}

}  // namespace
}  // namespace korvel

#endif  // KORVEL_POSIX_TESTS
