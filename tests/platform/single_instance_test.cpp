/*
 * Checks how a named role is claimed by one holder at a time and how a show request reaches that
 * holder through a socket. The fixture points the runtime folder into a temporary home, so the
 * tests can look for the lock and socket files by name. Callbacks arrive on another thread, so
 * tests pass them through a counter and wait for a total instead of reading it at once. Release,
 * leftover sockets, the fallback folder and refused role names are covered as well.
 */
#include "platform/single_instance.hpp"

#include <gtest/gtest.h>

#if KORVEL_POSIX_TESTS
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "support/test_home.hpp"

namespace korvel {
namespace {

using platform::ask_running_instance_to_show;
using platform::SingleInstance;
using testing::ScopedEnv;

// Counts the calls a thread of the claim makes, and waits for them with a generous deadline.
class Calls {
 public:
  std::function<void()> callback() {
    return [this] {
      std::lock_guard hold(mutex_);
      ++count_;
      changed_.notify_all();
    };
  }
  bool wait_for(int count) {
    std::unique_lock hold(mutex_);
    // The predicate is tested under the lock before sleeping, so calls made before the wait still
    // count and a spurious wakeup does not end it. The result is false if the total is still short
    // after 20 seconds.
    return changed_.wait_for(hold, std::chrono::seconds(20), [&] { return count_ >= count; });
  }
  int count() {
    std::lock_guard hold(mutex_);
    return count_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
};

class SingleInstanceTest : public testing::TempHomeTest {
 protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    fs::create_directories(runtime());
    fs::permissions(runtime(), fs::perms::owner_all);
    runtime_env_.emplace("XDG_RUNTIME_DIR", runtime().string());
    // With no cache variable set, the fallback is `.cache` under the temporary home, which the
    // fallback test expects.
    cache_env_.emplace("XDG_CACHE_HOME", std::nullopt);
  }
  void TearDown() override {
    cache_env_.reset();
    runtime_env_.reset();
    TempHomeTest::TearDown();
  }
  fs::path runtime() const { return home() / "run"; }

 private:
  // Optional because the overrides need home(), which is ready only once the base SetUp has run.
  std::optional<ScopedEnv> runtime_env_;
  std::optional<ScopedEnv> cache_env_;
};

TEST_F(SingleInstanceTest, ARoleIsHeldByOneClaimUntilItIsReleased) {
  auto first = SingleInstance::claim("window");
  ASSERT_TRUE(first) << first.error().message;
  // Two layers: the outer result fails on an error, while an empty inner optional means that
  // someone else holds the role.
  ASSERT_TRUE(first->has_value());
  EXPECT_TRUE(fs::exists(runtime() / "korvel-connector-window.lock"));
  EXPECT_MODE(runtime() / "korvel-connector-window.sock", 0600);

  // flock belongs to the open file, so even this process cannot claim the role twice.
  auto second = SingleInstance::claim("window");
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_FALSE(second->has_value());
  auto other_role = SingleInstance::claim("watch");
  ASSERT_TRUE(other_role) << other_role.error().message;
  EXPECT_TRUE(other_role->has_value());

  first->reset();
  EXPECT_FALSE(fs::exists(runtime() / "korvel-connector-window.sock"));
  // The lock file stays after release, so its presence does not mean the role is held; only the
  // flock on it does.
  EXPECT_TRUE(fs::exists(runtime() / "korvel-connector-window.lock"));
  auto again = SingleInstance::claim("window");
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_TRUE(again->has_value());
}

TEST_F(SingleInstanceTest, ShowRequestsReachTheHolder) {
  auto claimed = SingleInstance::claim("window");
  ASSERT_TRUE(claimed && claimed->has_value());
  // A request that comes before anyone listens is kept for the callback.
  ASSERT_TRUE(ask_running_instance_to_show("window"));
  Calls shown;
  (*claimed)->on_show_request(shown.callback());
  EXPECT_TRUE(shown.wait_for(1));
  // Totals are cumulative: the early request made 1, these two make 3, and the one after the move
  // makes 4.
  for (int i = 0; i < 2; ++i) {
    auto asked = ask_running_instance_to_show("window");
    ASSERT_TRUE(asked) << asked.error().message;
  }
  EXPECT_TRUE(shown.wait_for(3));

  // Moving the claim keeps it listening.
  SingleInstance moved = std::move(**claimed);
  // Destroys the moved-from claim, which must not take down the socket now owned by `moved`.
  claimed->reset();
  ASSERT_TRUE(ask_running_instance_to_show("window"));
  EXPECT_TRUE(shown.wait_for(4));

  // Once released, nobody answers and nothing is called.
  { SingleInstance gone = std::move(moved); }
  auto unanswered = ask_running_instance_to_show("window");
  ASSERT_FALSE(unanswered);
  EXPECT_EQ(unanswered.error().kind, ErrorKind::NotFound);
  EXPECT_EQ(shown.count(), 4);
}

TEST_F(SingleInstanceTest, AStaleSocketIsReplacedByTheNextHolder) {
  // A holder that was killed leaves its socket behind: nobody listens on it.
  fs::path path = runtime() / "korvel-connector-window.sock";
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path.c_str());
  // Binding creates the socket file and closing the descriptor does not remove it. Without a
  // listen call, a later connect is refused.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
  auto refused = ask_running_instance_to_show("window");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ErrorKind::NotFound);

  auto claimed = SingleInstance::claim("window");
  ASSERT_TRUE(claimed && claimed->has_value());
  Calls shown;
  (*claimed)->on_show_request(shown.callback());
  ASSERT_TRUE(ask_running_instance_to_show("window"));
  EXPECT_TRUE(shown.wait_for(1));
}

TEST_F(SingleInstanceTest, WithoutAPrivateRuntimeFolderTheCacheFolderServes) {
  const fs::path folder = home() / ".cache" / "korvel-connector";
  // Unset, empty, relative and absolute but missing: each value must lead to the cache folder.
  for (std::optional<std::string> runtime_dir :
       {std::optional<std::string>(), std::optional<std::string>(""), std::optional<std::string>("run"),
        std::optional<std::string>((home() / "missing").string())}) {
    ScopedEnv runtime("XDG_RUNTIME_DIR", runtime_dir);
    // Destroyed at the end of each pass, which frees the role for the next one.
    auto claimed = SingleInstance::claim("watch");
    ASSERT_TRUE(claimed && claimed->has_value()) << runtime_dir.value_or("(unset)");
    EXPECT_TRUE(fs::exists(folder / "korvel-connector-watch.lock"));
    EXPECT_MODE(folder, 0700);
    Calls shown;
    (*claimed)->on_show_request(shown.callback());
    ASSERT_TRUE(ask_running_instance_to_show("watch"));
    EXPECT_TRUE(shown.wait_for(1));
  }
}

TEST_F(SingleInstanceTest, RolesThatAreNotPlainNamesAreRefused) {
  // The 40 letters hold no forbidden character, so that role is refused for its length alone.
  for (std::string role : std::vector<std::string>{"", "../window", "a/b", "window.sock", "x y", std::string(40, 'a')}) {
    auto claimed = SingleInstance::claim(role);
    ASSERT_FALSE(claimed) << role;
    EXPECT_EQ(claimed.error().kind, ErrorKind::InvalidInput);
    auto asked = ask_running_instance_to_show(role);
    ASSERT_FALSE(asked) << role;
    EXPECT_EQ(asked.error().kind, ErrorKind::InvalidInput);
  }
  // Refusal must come before any lock or socket file is created.
  EXPECT_TRUE(testing::list_names(runtime()).empty());
}

}  // namespace
}  // namespace korvel

#endif  // KORVEL_POSIX_TESTS
