// The window program's Windows services against the real registry, objects and processes of the
// throwaway Wine prefix: the user's PATH, one instance per role, the browser window.
#include <windows.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "base/text.hpp"
#include "platform/browser.hpp"
#include "platform/single_instance.hpp"
#include "platform/user_path.hpp"
#include "platform/wide_win.hpp"
#include "support/fake_programs.hpp"

namespace korvel {
namespace {

using platform::narrow;
using platform::widen;
using testing::read_file;
using testing::ScopedEnv;
using testing::write_file;

const std::string kTestChild = KORVEL_TEST_CHILD_PATH;
constexpr const wchar_t* kUninstallKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Korvel Connector";

// Holds a value as raw bytes with its type, so comparing two also catches a changed type or a lost
// terminating null.
struct RegistryValue {
  DWORD type = REG_NONE;
  std::vector<BYTE> bytes;
  bool operator==(const RegistryValue&) const = default;
};

// Gives nullopt when the key or the value cannot be read, which the tests treat as "not there".
std::optional<RegistryValue> read_value(const wchar_t* key_name, const wchar_t* name) {
  HKEY key = nullptr;
  if (::RegOpenKeyExW(HKEY_CURRENT_USER, key_name, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return std::nullopt;
  RegistryValue value;
  value.bytes.resize(256);
  LSTATUS rc;
  for (;;) {
    DWORD size = static_cast<DWORD>(value.bytes.size());
    rc = ::RegQueryValueExW(key, name, nullptr, &value.type, value.bytes.data(), &size);
    // ERROR_MORE_DATA puts the needed byte count in size. A PATH of 5000 characters needs over
    // 10000 bytes, so the first call with 256 fails and the next one fits.
    if (rc == ERROR_MORE_DATA) {
      value.bytes.resize(size);
      continue;
    }
    // Trims the buffer to the bytes really returned, or the padding would spoil comparisons.
    value.bytes.resize(size);
    break;
  }
  ::RegCloseKey(key);
  if (rc != ERROR_SUCCESS) return std::nullopt;
  return value;
}

// Writes the value, or deletes it for nullopt. The result of the delete is not checked, so
// clearing an absent value is fine. A failed ASSERT leaves only this helper; the calling test goes
// on with the failure recorded.
void write_value(const wchar_t* key_name, const wchar_t* name, const std::optional<RegistryValue>& value) {
  HKEY key = nullptr;
  ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, key_name, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  if (value) {
    ::RegSetValueExW(key, name, 0, value->type, value->bytes.data(), static_cast<DWORD>(value->bytes.size()));
  } else {
    ::RegDeleteValueW(key, name);
  }
  ::RegCloseKey(key);
}

RegistryValue text_value(DWORD type, const std::string& text) {
  std::wstring wide = widen(text);
  const BYTE* start = reinterpret_cast<const BYTE*>(wide.c_str());
  // The added 1 stores the terminating null as part of the data: the four characters of C:\a
  // become 10 bytes.
  return {type, std::vector<BYTE>(start, start + (wide.size() + 1) * sizeof(wchar_t))};
}

std::optional<RegistryValue> user_path() { return read_value(L"Environment", L"Path"); }
std::optional<RegistryValue> added_record() { return read_value(kUninstallKey, L"PathEntryAdded"); }

// The number 1 as a DWORD, lowest byte first.
const RegistryValue kAdded{REG_DWORD, {1, 0, 0, 0}};
const std::string kDir = "C:\\Users\\me\\AppData\\Local\\Programs\\Korvel Connector";

// The prefix's own PATH and record come back whatever a test did to them.
class UserPathRegistryTest : public ::testing::Test {
 protected:
  // An absent value is saved as nullopt, which write_value later turns into a delete, so it ends
  // up absent again.
  void SetUp() override {
    saved_path_ = user_path();
    saved_record_ = added_record();
  }
  void TearDown() override {
    write_value(L"Environment", L"Path", saved_path_);
    write_value(kUninstallKey, L"PathEntryAdded", saved_record_);
  }

 private:
  std::optional<RegistryValue> saved_path_;
  std::optional<RegistryValue> saved_record_;
};

TEST_F(UserPathRegistryTest, AddingAndRemovingKeepsTheValueAndItsType) {
  std::string many;
  // Grows past 5000 characters so that the whole value cannot fit in a small fixed buffer; every
  // piece ends with its own semicolon.
  for (int i = 0; many.size() < 5000; ++i) many += "C:\\Tools\\Vendor " + std::to_string(i) + "\\bin;";
  many += "%USERPROFILE%\\bin";  // stays unexpanded
  struct Case {
    std::optional<RegistryValue> before;
    std::optional<RegistryValue> after_add;
    bool adds;
    std::optional<RegistryValue> after_remove;
  } cases[] = {
      // A long REG_SZ value comes back whole, and stays REG_SZ.
      {text_value(REG_SZ, many), text_value(REG_SZ, many + ";" + kDir), true, text_value(REG_SZ, many)},
      // A new value is REG_EXPAND_SZ; removing our only entry removes the value again.
      {std::nullopt, text_value(REG_EXPAND_SZ, kDir), true, std::nullopt},
      // Already there (another case, a trailing backslash): nothing is written or recorded.
      {text_value(REG_EXPAND_SZ, "%SystemRoot%\\x;c:\\users\\ME\\appdata\\local\\programs\\korvel connector\\;D:\\y"),
       text_value(REG_EXPAND_SZ, "%SystemRoot%\\x;c:\\users\\ME\\appdata\\local\\programs\\korvel connector\\;D:\\y"),
       false, text_value(REG_EXPAND_SZ, "%SystemRoot%\\x;D:\\y")},
  };
  for (const auto& c : cases) {
    write_value(L"Environment", L"Path", c.before);
    // Each case starts without a record, so one found after the add was made by that add.
    write_value(kUninstallKey, L"PathEntryAdded", std::nullopt);

    auto added = platform::add_user_path_entry(kDir);
    ASSERT_TRUE(added) << added.error().message;
    EXPECT_EQ(user_path(), c.after_add);
    // In the third case the folder was already in PATH, so no record may claim that the program
    // added it.
    EXPECT_EQ(added_record(), c.adds ? std::optional(kAdded) : std::nullopt);

    // A second add finds the entry.
    ASSERT_TRUE(platform::add_user_path_entry(kDir));
    EXPECT_EQ(user_path(), c.after_add);

    // Removal works without a record too: the third case loses the entry that was there from the
    // start, while its neighbours keep their order and %SystemRoot% stays unexpanded.
    auto removed = platform::remove_user_path_entry(kDir);
    ASSERT_TRUE(removed) << removed.error().message;
    EXPECT_EQ(user_path(), c.after_remove);
    EXPECT_EQ(added_record(), std::nullopt);
  }
}

TEST_F(UserPathRegistryTest, FoldersThatWouldBreakTheValueAreRefused) {
  const auto before = text_value(REG_EXPAND_SZ, "C:\\a;C:\\b");
  write_value(L"Environment", L"Path", before);
  // A semicolon would split the folder into two entries. The explicit length 5 keeps C:\a and the
  // null after it; built from the bare literal, the string would stop before the null and be an
  // ordinary folder.
  for (std::string dir : std::vector<std::string>{"", "C:\\a;C:\\evil", std::string("C:\\a\0b", 5), "C:\\a\nb"}) {
    for (auto status : {platform::add_user_path_entry(dir), platform::remove_user_path_entry(dir)}) {
      ASSERT_FALSE(status) << dir;
      EXPECT_EQ(status.error().kind, ErrorKind::InvalidInput);
    }
  }
  // A refusal must come before any write, so the value is still the one set above.
  EXPECT_EQ(user_path(), before);
  EXPECT_EQ(added_record(), std::nullopt);
}

// Waits for the calls a claim's thread makes, with a generous deadline.
class Calls {
 public:
  // The returned function holds a bare pointer to this object and runs on another thread, hence
  // the lock around the count.
  std::function<void()> callback() {
    return [this] {
      std::lock_guard hold(mutex_);
      ++count_;
      changed_.notify_all();
    };
  }
  bool wait_for(int count) {
    std::unique_lock hold(mutex_);
    // The predicate looks at the running total, so calls made before the wait began count as well.
    // The result is false if the total is still short after 20 seconds.
    return changed_.wait_for(hold, std::chrono::seconds(20), [&] { return count_ >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
};

TEST(SingleInstanceWindowsTest, OneHolderPerRoleAnsweringShowRequests) {
  using platform::SingleInstance;
  auto first = SingleInstance::claim("window");
  ASSERT_TRUE(first) << first.error().message;
  // A claim has three outcomes: an error, an empty optional when another holder has the role, or
  // the instance itself. The second claim below succeeds as a call but comes back empty.
  ASSERT_TRUE(first->has_value());
  auto second = SingleInstance::claim("window");
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_FALSE(second->has_value());

  Calls shown;
  (*first)->on_show_request(shown.callback());
  // The count is never reset, so round 2 waits for a total of 2 and cannot be satisfied by the
  // call from round 1.
  for (int i = 1; i <= 2; ++i) {
    auto asked = platform::ask_running_instance_to_show("window");
    ASSERT_TRUE(asked) << asked.error().message;
    EXPECT_TRUE(shown.wait_for(i));
  }

  // Released: the mutex is gone (what the installer waits for) and the role can be claimed again.
  first->reset();
  // A named mutex lives until its last handle is closed, so failing to open it proves that the
  // instance let go.
  HANDLE gone = ::OpenMutexW(SYNCHRONIZE, FALSE, L"Local\\ai.korvel.Connector.window");
  EXPECT_EQ(gone, nullptr);
  // If the mutex is unexpectedly there, keeping this handle would hold it alive and disturb the
  // claim that follows.
  if (gone) ::CloseHandle(gone);
  EXPECT_FALSE(platform::ask_running_instance_to_show("window"));
  auto again = SingleInstance::claim("window");
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_TRUE(again->has_value());
  Calls shown_again;
  (*again)->on_show_request(shown_again.callback());
  ASSERT_TRUE(platform::ask_running_instance_to_show("window"));
  EXPECT_TRUE(shown_again.wait_for(1));
}

TEST(SingleInstanceWindowsTest, TheInstallersQuitEventReachesEveryRole) {
  using platform::SingleInstance;
  auto window = SingleInstance::claim("window");
  auto watch = SingleInstance::claim("watch");
  ASSERT_TRUE(window && window->has_value() && watch && watch->has_value());
  // One counter serves both roles, so the total of 2 below stands for one call from each.
  Calls quit;
  (*window)->on_quit_request(quit.callback());
  (*watch)->on_quit_request(quit.callback());

  // What the installer does.
  HANDLE event = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, L"Local\\ai.korvel.Connector.quit");
  // OpenEventW never creates an event, so null here would mean that no claim had made one under
  // this name.
  ASSERT_NE(event, nullptr);
  ::SetEvent(event);
  // The event is reset only after both calls have arrived; an earlier reset could hide the signal
  // from a thread that had not woken yet.
  EXPECT_TRUE(quit.wait_for(2));
  ::ResetEvent(event);
  ::CloseHandle(event);
}

// test_child.exe stands in for the browser: it records its arguments (KORVEL_TEST_CHILD_RECORD)
// and stays until the release file appears.
class BrowserWindowsTest : public testing::FakeProgramsTest {
 protected:
  // The base set-up comes first because the paths below hang off home(). Clearing KORVEL_BROWSER
  // and pointing both program folders at an empty one keeps a browser installed there from being
  // picked.
  void SetUp() override {
    FakeProgramsTest::SetUp();
    record_.emplace("KORVEL_TEST_CHILD_RECORD", path_string(args_file()));
    release_.emplace("KORVEL_TEST_CHILD_RELEASE", path_string(release_file()));
    browser_.emplace("KORVEL_BROWSER", std::nullopt);
    fs::create_directories(home() / "empty");
    program_files_.emplace("ProgramFiles", path_string(home() / "empty"));
    program_files_x86_.emplace("ProgramFiles(x86)", path_string(home() / "empty"));
  }
  // Undone in reverse order while the base fixture is still up.
  void TearDown() override {
    program_files_x86_.reset();
    program_files_.reset();
    browser_.reset();
    release_.reset();
    record_.reset();
    FakeProgramsTest::TearDown();
  }

  fs::path args_file() const { return home() / "args"; }
  fs::path release_file() const { return home() / "release"; }

  std::optional<std::string> recorded_args() const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The child starts on its own time, so its record is polled every 20 ms; after 30 seconds
    // nullopt makes the comparison fail instead of hanging.
    while (!fs::exists(args_file())) {
      if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return read_file(args_file());
  }

  // Lets the stand-in go and waits until the window sees it end.
  bool release(platform::BrowserWindow& window) const {
    write_file(release_file(), "");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (window.running()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Both files must go before the next start: an old record would be read as the new child's,
    // and an old release file would let that child end at once.
    fs::remove(args_file());
    fs::remove(release_file());
    return true;
  }

  std::optional<ScopedEnv> record_, release_, browser_, program_files_, program_files_x86_;
};

TEST_F(BrowserWindowsTest, TheAddressReachesKorvelBrowserAsOneUnchangedArgument) {
  // emplace first destroys the wrapper from SetUp, which puts the old value back, so the new
  // wrapper saves the original value and not the cleared one.
  browser_.emplace("KORVEL_BROWSER", kTestChild);
  // The addresses cover what quoting can spoil: repeated spaces, quotes, backslashes before a
  // quote or at the end, percent and exclamation marks, and UTF-8 characters beyond ASCII.
  for (std::string url : {
           "http://127.0.0.1:1/a b  c",
           "https://example.test/?q=\"quoted\"&r=^x|y",
           "http://x/\\\"tricky\\\\\" \\\\",
           "http://x/;%PATH%;!x!",
           "http://x/\xC3\xA4\xE2\x82\xAC",
       }) {
    auto window = platform::BrowserWindow::open(url);
    ASSERT_TRUE(window) << window.error().message;
    EXPECT_TRUE(window->watched());
    EXPECT_TRUE(window->running());
    EXPECT_EQ(recorded_args(), url + "\n");
    EXPECT_TRUE(release(*window)) << url;
    EXPECT_FALSE(window->running());
    EXPECT_GT(window->lifetime().count(), 0);
  }
}

TEST_F(BrowserWindowsTest, CommandScriptsAreNeverTheBrowser) {
  // USERPROFILE is the test's home, so a script that did run would leave the file `ran` there,
  // which the last check looks for.
  fs::path script = add_program("browser.cmd", "echo %* > \"%USERPROFILE%\\ran\"");
  browser_.emplace("KORVEL_BROWSER", path_string(script));
  auto window = platform::BrowserWindow::open("http://x/&calc");
  ASSERT_FALSE(window);
  EXPECT_EQ(window.error().kind, ErrorKind::InvalidInput);
  EXPECT_FALSE(fs::exists(home() / "ran"));
}

TEST_F(BrowserWindowsTest, EdgeUnderLocalAppDataGetsAnAppWindowWithItsOwnProfile) {
  fs::path local = home() / "Local";
  ScopedEnv local_app_data("LOCALAPPDATA", path_string(local));
  fs::path edge = local / "Microsoft" / "Edge" / "Application" / "msedge.exe";
  fs::create_directories(edge.parent_path());
  fs::copy_file(utf8_path(kTestChild), edge);
  const fs::path profile = local / "Korvel Connector" / "window";
  EXPECT_EQ(platform::app_window_profile_dir(), profile);

  const std::string url = "http://127.0.0.1:47100/";
  auto window = platform::BrowserWindow::open(url);
  ASSERT_TRUE(window) << window.error().message;
  EXPECT_TRUE(window->watched());
  // The separate profile gives the window its own process. With a shared one, an Edge already
  // running would take over the address and the started process would end, leaving nothing to
  // watch.
  EXPECT_EQ(recorded_args(), "--app=" + url + "\n--user-data-dir=" + path_string(profile) +
                                 "\n--window-size=900,780\n--no-first-run\n--no-default-browser-check\n");
  EXPECT_TRUE(fs::is_directory(profile));
  EXPECT_TRUE(release(*window));
}

}  // namespace
}  // namespace korvel
