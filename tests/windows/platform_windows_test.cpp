// What only Windows has: its environment variables and folders, .cmd launchers, process trees
// and job objects, the Credential Manager, UTF-16 paths and files held open by others.
#include <windows.h>
#include <wincred.h>

#include <gtest/gtest.h>

#include <thread>

#include "base/text.hpp"
#include "clients/claude.hpp"
#include "actions/codex.hpp"
#include "actions/configure.hpp"
#include "actions/install.hpp"
#include "actions/restore.hpp"
#include "clients/run_command.hpp"
#include "clients/vscode.hpp"
#include "platform/credential_store.hpp"
#include "platform/environment.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "platform/wide_win.hpp"
#include "store/data_files.hpp"
#include "store/files.hpp"
#include "store/preferences.hpp"
#include "support/fake_programs.hpp"

namespace korvel {
namespace {

using testing::read_file;
using testing::ScopedEnv;
using testing::write_file;

const std::string kChild = KORVEL_TEST_CHILD_PATH;

class WindowsTest : public testing::FakeProgramsTest {};

TEST_F(WindowsTest, HomeIsTheProfileFolderAndVsCodeSettingsFollowAppData) {
  EXPECT_EQ(platform::home_dir(), home());
  EXPECT_EQ(claude_settings_path(), home() / ".claude" / "settings.json");
  struct Case {
    std::optional<std::string> appdata;
    fs::path expected;
  } cases[] = {
      {path_string(home() / "Roaming"), home() / "Roaming" / "Code" / "User" / "settings.json"},
      {"", fs::path("Code") / "User" / "settings.json"},  // set but empty is used unchanged
      {std::nullopt, home() / "AppData" / "Roaming" / "Code" / "User" / "settings.json"},
  };
  for (const auto& c : cases) {
    // The wrapper lives for one round, so every case starts from the same environment.
    ScopedEnv appdata("APPDATA", c.appdata);
    // An empty variable and a missing one must stay distinct here, because the second and third
    // cases expect different paths.
    EXPECT_EQ(platform::env("APPDATA"), c.appdata);
    EXPECT_EQ(vscode_settings_path(), c.expected) << c.appdata.value_or("(unset)");
  }
}

TEST_F(WindowsTest, RipgrepIsCopiedUnderLocalAppData) {
  ScopedEnv local("LOCALAPPDATA", path_string(home() / "Local"));
  fs::path app = home() / "Local" / "Programs" / "Microsoft VS Code" / "resources" / "app";
  // Only the universal package with its win32-x64 folder exists at first; configuring must copy
  // rg.exe to the plain ripgrep path checked at the end.
  write_file(app / "node_modules.asar.unpacked" / "@vscode" / "ripgrep-universal" / "bin" / "win32-x64" / "rg.exe",
             "rg");
  auto result = configure_tool("roo", "kvl-key", "m");
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->detail, "Roo Code configured; VS Code ripgrep compatibility installed");
  EXPECT_EQ(read_file(app / "node_modules.asar.unpacked" / "@vscode" / "ripgrep" / "bin" / "rg.exe"), "rg");
}

TEST_F(WindowsTest, NpmCmdUnderAppDataIsFoundAndInstallsTheClient) {
  ScopedEnv appdata("APPDATA", path_string(home() / "Roaming"));
  fs::path npm_dir = home() / "Roaming" / "npm";
  // The fake npm logs its first three arguments without their quotes and prints the line that
  // install_tool is later expected to report.
  add_program_at(npm_dir / "npm.cmd", "echo %~1 %~2 %~3>> \"%USERPROFILE%\\npm.log\"\r\necho added 1 package");
  add_program_at(npm_dir / "codex.cmd", "echo codex-cli 1.0");

  auto ran = run_command("npm.cmd", {"install", "-g", "@openai/codex"}, 20, kNpmFolders);
  ASSERT_TRUE(ran) << ran.error().message;
  EXPECT_EQ(ran->exit_code, 0);
  // run_command returns the output untouched, line ending included, while install_tool below
  // reports the same text without it.
  EXPECT_EQ(ran->out, "added 1 package\r\n");

  auto installed = install_tool("codex");
  ASSERT_TRUE(installed) << installed.error().message;
  EXPECT_EQ(installed->detail, "added 1 package");
  // The first line comes from the direct run above, the other two from install_tool, which asks
  // for the prefix before it installs. "prefix -g " ends in a space because the third argument is
  // empty.
  EXPECT_EQ(read_file(home() / "npm.log"),
            "install -g @openai/codex\r\nprefix -g \r\ninstall -g @openai/codex\r\n");

  // No program of that name anywhere: the bare name's own start error.
  auto missing = run_command(kVsCodeLauncher, {"--list-extensions"}, 5, kVsCodeLauncherFolders);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ErrorKind::NotFound);
}

TEST_F(WindowsTest, ArgumentsReachTheChildIntactAndTheInterpreterGetsNoExpansions) {
  auto ran = run_command(kChild, {"args", "two words", "quote\"inside", "back\\slash\\", "", "caf\xC3\xA9"}, 20);
  ASSERT_TRUE(ran) << ran.error().message;
  // The child prints one argument per line, so the empty one shows as a blank line. The trailing
  // backslash is the hard case: left single before a closing quote, it would escape that quote.
  EXPECT_EQ(ran->out, "two words\nquote\"inside\nback\\slash\\\n\ncaf\xC3\xA9\n");

  // The interpreter sees one quoted argument, not a command line to split at & | >.
  add_program("echoer", "echo %1");
  auto plain = run_command("echoer.cmd", {"a & b | c > d"}, 20);
  ASSERT_TRUE(plain) << plain.error().message;
  // %1 keeps the quotes around the argument, which is why they appear in the output.
  EXPECT_EQ(plain->out, "\"a & b | c > d\"\r\n");
  // Quoting cannot protect these from the interpreter: percent signs expand even inside quotes, a
  // quote closes the quoted part, and a line break ends the command.
  for (const char* arg : {"%PATH%", "say \"hi\"", "line\nbreak"}) {
    auto refused = run_command("echoer.cmd", {arg}, 20);
    ASSERT_FALSE(refused) << arg;
    EXPECT_EQ(refused.error().message,
              "Refusing to pass the argument \"" + std::string(arg) + "\" to the command interpreter");
  }
}

TEST_F(WindowsTest, ExitCodesOutputsAndLargeOutput) {
  auto ran = run_command(kChild, {"exit", "3", "out", "err"}, 20);
  ASSERT_TRUE(ran) << ran.error().message;
  EXPECT_EQ(ran->exit_code, 3);
  EXPECT_EQ(ran->out, "out");
  EXPECT_EQ(ran->err, "err");

  // 3221225477 is 0xC0000005, the access violation status; the message shows it in hex, while the
  // small code 3 above is passed back as a plain number.
  auto crashed = run_install_command(kChild, {"exit", "3221225477", "", ""});
  ASSERT_FALSE(crashed);
  EXPECT_EQ(crashed.error().message, kChild + " exited with exit code: 0xc0000005");

  // Three million bytes on each stream are far more than a pipe buffers, so both must be drained
  // while the child runs or it would block until the time limit.
  auto flood = run_command(kChild, {"flood", "3000000"}, 60);
  ASSERT_TRUE(flood) << flood.error().message;
  EXPECT_EQ(flood->out.size(), 3000000u);
  EXPECT_EQ(flood->err.size(), 3000000u);
}

TEST_F(WindowsTest, TimeOutEndsTheWholeProcessTree) {
  fs::path pid_file = home() / "grandchild.pid";
  auto ran = run_command(kChild, {"tree", path_string(pid_file)}, 2);
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().kind, ErrorKind::TimedOut);
  EXPECT_EQ(ran.error().message, kChild + " did not finish within 2 seconds");
  // The child started a process of its own and left its id in the file. Ending only the direct
  // child would leave that one running.
  long grandchild = std::stol(read_file(pid_file));
  bool ended = false;
  // Ending is not instant, so up to 50 checks 100 ms apart allow it about 5 seconds.
  for (int i = 0; i < 50 && !ended; ++i) {
    ended = testing::process_ended(grandchild);
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(ended) << "the grandchild " << grandchild << " still runs";
}

// The suite's name must keep starting with Keyring: suites named so run one at a time, and this
// one changes the single shared entry.
class KeyringWindowsTest : public testing::KeyringTest {};

TEST_F(KeyringWindowsTest, TheKeyIsOneGenericCredential) {
  // The outer spaces are dropped before saving. \xD0\x96 is one Cyrillic letter in two UTF-8
  // bytes, so the key is 9 characters but 10 bytes.
  ASSERT_TRUE(store_api_key("  kvl-\xD0\x96-key  "));
  EXPECT_EQ(saved_korvel_api_key(), "kvl-\xD0\x96-key");

  PCREDENTIALW credential = nullptr;
  ASSERT_TRUE(::CredReadW(L"api-key.com.korvel.connector", CRED_TYPE_GENERIC, 0, &credential));
  EXPECT_EQ(std::wstring(credential->UserName), L"api-key");
  // The blob has no terminating null, so its length is passed along. Matching the bytes also shows
  // that the key is stored as UTF-8 and not as UTF-16.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(credential->CredentialBlob), credential->CredentialBlobSize),
            "kvl-\xD0\x96-key");
  ::CredFree(credential);
  EXPECT_FALSE(fs::exists(data_dir() / "api-key.txt")) << "never in a file";

  forget_api_key();
  EXPECT_EQ(saved_korvel_api_key(), std::nullopt);
  // The outer result says whether the call worked, the inner bool whether an entry was there.
  auto again = platform::credential_delete("com.korvel.connector", "api-key");
  ASSERT_TRUE(again) << "deleting nothing is fine";
  EXPECT_FALSE(*again) << "and says nothing was there";
}

class NonAsciiHomeTest : public testing::TempHomeTest {
 protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    // A folder name with spaces and Latin, Cyrillic and Chinese letters, which a path squeezed
    // through a single-byte code page would lose.
    profile_ = home() / utf8_path("J\xC3\xB6rg \xD0\x96\xD0\xB5\xD0\xBD\xD1\x8F \xE5\xAE\xB6");
    fs::create_directories(profile_);
    // Nested over the base fixture's own home setting: this wrapper saves the temporary home as
    // the old value and must therefore be undone first in TearDown.
    home_env_.emplace(testing::kHomeVariable, path_string(profile_));
  }
  void TearDown() override {
    home_env_.reset();
    TempHomeTest::TearDown();
  }
  fs::path profile_;
  std::optional<ScopedEnv> home_env_;
};

TEST_F(NonAsciiHomeTest, ConfigureAndRestoreUnderAProfileWithNonAsciiCharacters) {
  ASSERT_EQ(platform::home_dir(), profile_);
  write_file(profile_ / ".claude" / "settings.json", "{\"theme\": \"dark\"}\n");
  auto configured = configure_tool("claude", "kvl-key", "m");
  ASSERT_TRUE(configured) << configured.error().message;
  EXPECT_NE(read_file(profile_ / ".claude" / "settings.json").find("kvl-key"), std::string::npos);
  EXPECT_TRUE(fs::is_directory(profile_ / ".tolvarine"));

  auto restored = restore_tool("claude");
  ASSERT_TRUE(restored) << restored.error().message;
  // Restoring must bring back the exact text, spacing and final newline included, not just
  // equivalent JSON.
  EXPECT_EQ(read_file(profile_ / ".claude" / "settings.json"), "{\"theme\": \"dark\"}\n");

  // The Codex block names the catalog by its full path, every backslash doubled.
  auto connected = codex_connect("https://korvel.ai/v1", "", "kvl-key");
  ASSERT_TRUE(connected) << connected.error().message;
  std::string escaped;
  // In a quoted TOML string a backslash starts an escape, so the search text is doubled the same
  // way: C:\a is looked for as C:\\a.
  for (char c : path_text(profile_ / ".tolvarine")) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
  EXPECT_NE(read_file(profile_ / ".codex" / "config.toml").find(escaped), std::string::npos) << escaped;
  ASSERT_TRUE(codex_disconnect());
  // No config file existed before connecting, so disconnecting must remove it instead of leaving
  // an empty one.
  EXPECT_FALSE(fs::exists(profile_ / ".codex" / "config.toml"));
}

// Windows refuses to replace a file while any handle to it is open: the replace waits for a
// reader that goes away, and fails cleanly for one that stays.
TEST_F(WindowsTest, AtomicReplaceWhileAnotherHandleReadsTheFile) {
  fs::path target = home() / "settings.json";
  write_file(target, "old");
  // The first reader shares reading only; the second also allows writing and deleting. The share
  // number goes into the text, so the rounds write "new 1" and "new 7".
  for (DWORD share : {DWORD{FILE_SHARE_READ}, DWORD{FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE}}) {
    HANDLE reader = ::CreateFileW(target.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    // The reader goes away after 300 ms on its own thread, while the main thread is already inside
    // the replace.
    std::thread closer([reader] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      ::CloseHandle(reader);
    });
    auto written = write_text_atomic(target, "new " + std::to_string(share));
    // Joined before the ASSERT, because leaving the test with a thread still joinable would end
    // the whole program through std::terminate.
    closer.join();
    ASSERT_TRUE(written) << written.error().message;
    EXPECT_EQ(read_file(target), "new " + std::to_string(share));
  }

  // This handle stays open through the whole call, so waiting cannot help and the write has to
  // give up with an error.
  platform::Handle stays(::CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                       nullptr));
  ASSERT_TRUE(stays);
  auto refused = write_text_atomic(target, "never");
  ASSERT_FALSE(refused);
  EXPECT_FALSE(refused.error().message.empty());
  stays.reset();
  // The refused write must leave the file as the last successful round wrote it, "new 7".
  EXPECT_EQ(read_file(target), "new " + std::to_string(FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE));
}

}  // namespace
}  // namespace korvel
