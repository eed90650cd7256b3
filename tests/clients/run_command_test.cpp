/*
 * Tests how a program is located and run as a child process. The first tests look only at the
 * candidate list: the name as given, then the fallback paths built from a table of folders. The
 * POSIX tests put small shell scripts in place as fake programs and run them, checking the exit
 * code, both outputs, the time limit, signal state and the error texts. Paths are built under the
 * fixture's home, and folders that come from environment variables are set for one test at a time.
 */
#include "clients/run_command.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "clients/registry.hpp"
#include "clients/vscode.hpp"
#include "support/fake_programs.hpp"

namespace korvel {
namespace {

using testing::ScopedEnv;

class RunCommandTest : public testing::FakeProgramsTest {};

// Takes registered ids only: the pointer from find_client() is used without a check, and an
// unknown id gives null.
std::span<const ProgramFolder> folders_of(std::string_view tool) {
  return find_client(tool)->program_folders;
}

TEST_F(RunCommandTest, FallbacksOfEachProgram) {
  // The three variables point into the test's home, so the expected paths can be written out in
  // full.
  ScopedEnv appdata("APPDATA", (home() / "Roaming").string());
  ScopedEnv program_files("ProgramFiles", (home() / "PF").string());
  ScopedEnv local("LOCALAPPDATA", (home() / "Local").string());
  // The file name depends on the folder, not on the ending the caller used: "codex.exe" becomes
  // codex.cmd under Roaming/npm but plain codex under .local/bin. The order of the fallbacks is
  // part of what is checked.
  struct Case {
    const char* program;
    std::span<const ProgramFolder> folders;  // the client's row's, or npm's and VS Code's own
    std::vector<fs::path> fallbacks;
  } cases[] = {
      {"npm.cmd", kNpmFolders,
       {home() / "Roaming/npm/npm.cmd", home() / "PF/nodejs/npm.cmd", home() / ".volta/bin/npm",
        home() / ".npm-global/bin/npm"}},
      {"codex.exe", folders_of("codex"),
       {home() / "Roaming/npm/codex.cmd", home() / ".local/bin/codex",
        home() / ".npm-global/bin/codex", home() / ".volta/bin/codex"}},
      {"claude", folders_of("claude"),
       {home() / "Roaming/npm/claude.cmd", home() / ".local/bin/claude",
        home() / ".npm-global/bin/claude"}},
      {"opencode", folders_of("opencode"),
       {home() / "Roaming/npm/opencode.cmd", home() / ".local/bin/opencode",
        home() / ".npm-global/bin/opencode"}},
      {"qwen.exe", folders_of("qwen"),
       {home() / "Roaming/npm/qwen.cmd", home() / ".local/bin/qwen",
        home() / ".npm-global/bin/qwen"}},
      {"pi", folders_of("pi"),
       {home() / "Roaming/npm/pi.cmd", home() / ".local/bin/pi", home() / ".npm-global/bin/pi"}},
      {"copilot.cmd", folders_of("copilot"),
       {home() / "Roaming/npm/copilot.cmd", home() / ".local/bin/copilot",
        home() / ".npm-global/bin/copilot"}},
      {"code", kVsCodeLauncherFolders,
       {home() / "Local/Programs/Microsoft VS Code/bin/code.cmd",
        home() / "PF/Microsoft VS Code/bin/code.cmd"}},
      // Only the folders given are walked, whatever the name.
      {"codex.exe.cmd", {}, {}},
      {"Codex", {}, {}},
  };
  for (const auto& c : cases) {
    auto candidates = command_candidates(c.program, c.folders);
    // Must hold before front() and begin() + 1 are used below.
    ASSERT_FALSE(candidates.empty());
    EXPECT_EQ(candidates.front(), fs::path(c.program));
    EXPECT_EQ(std::vector<fs::path>(candidates.begin() + 1, candidates.end()), c.fallbacks) << c.program;
  }
}

TEST_F(RunCommandTest, UnsetVariablesDropTheirFallbacks) {
  // Only ProgramFiles is set here. The Roaming/npm entry, which needs APPDATA, drops out, while
  // the others keep their order.
  ScopedEnv program_files("ProgramFiles", (home() / "PF").string());
  auto candidates = command_candidates("npm", kNpmFolders);
  EXPECT_EQ(candidates, (std::vector<fs::path>{"npm", home() / "PF/nodejs/npm.cmd",
                                               home() / ".volta/bin/npm", home() / ".npm-global/bin/npm"}));
}

#if KORVEL_POSIX_TESTS
TEST_F(RunCommandTest, CapturesExitCodeAndBothOutputs) {
  // A nonzero exit is still a result, not an error: the caller gets code 3 together with both
  // outputs, each in its own string.
  add_program("probe", "echo \"args: $*\"; echo oops >&2; exit 3");
  auto ran = run_command("probe", {"--version", "two words"}, 5);
  ASSERT_TRUE(ran) << ran.error().message;
  EXPECT_EQ(ran->exit_code, 3);
  EXPECT_EQ(ran->out, "args: --version two words\n");
  EXPECT_EQ(ran->err, "oops\n");
}

TEST_F(RunCommandTest, DrainsMegabytesWithoutStalling) {
  // Both amounts are far more than a pipe holds by default, so the script can finish only if its
  // outputs are read while it runs. It fills stdout completely before it touches stderr, so
  // waiting on stderr first would stall.
  add_program("chatty", "/usr/bin/head -c 3000000 /dev/zero; /usr/bin/head -c 2000000 /dev/zero >&2");
  auto ran = run_command("chatty", {"x"}, 20);
  ASSERT_TRUE(ran) << ran.error().message;
  EXPECT_EQ(ran->out.size(), 3000000u);
  EXPECT_EQ(ran->err.size(), 2000000u);
}

TEST_F(RunCommandTest, TimeOutEndsTheWholeProcessTree) {
  // The script starts a background sleep and saves that process's id from $!, so the test can look
  // for the grandchild once the run is over.
  add_program("stuck",
              "/bin/sleep 60 & echo $! > \"$HOME/grandchild.pid\"; echo started; /bin/sleep 60");
  auto start = std::chrono::steady_clock::now();
  auto ran = run_command("stuck", {"--version"}, 1);
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().kind, ErrorKind::TimedOut);
  EXPECT_EQ(ran.error().message, "stuck did not finish within 1 seconds");
  // Well below the 60 seconds of the sleeps: the run ended by its 1 second limit, not because the
  // script finished.
  EXPECT_LT(took, std::chrono::seconds(5));
  long grandchild = std::stol(testing::read_file(home() / "grandchild.pid"));
  // A killed process may take a moment to disappear, so this polls up to 50 times, 20 ms apart,
  // about one second in all.
  for (int i = 0; i < 50 && !testing::process_ended(grandchild); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(testing::process_ended(grandchild));
}

TEST_F(RunCommandTest, QuickChildIsNotHeldByAGrandchildThatKeepsItsOutput) {
  // The background sleep inherits stdout and keeps the pipe open for 30 seconds. The run has to
  // end when the script itself exits, not at the end of the output.
  add_program("launcher", "/bin/sleep 30 & echo ready; exit 0");
  auto start = std::chrono::steady_clock::now();
  auto ran = run_command("launcher", {"x"}, 20);
  ASSERT_TRUE(ran);
  EXPECT_EQ(ran->out, "ready\n");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(RunCommandTest, ChildGetsDefaultSignalHandling) {
  // A parent that ignores SIGPIPE must not pass that on.
  struct sigaction ignore{};
  // An ignored signal stays ignored across exec, so without a reset the child would start with
  // SIGPIPE ignored too.
  ignore.sa_handler = SIG_IGN;
  struct sigaction old{};
  sigaction(SIGPIPE, &ignore, &old);
  add_program("sigs", "/bin/grep SigIgn /proc/self/status");
  auto ran = run_command("sigs", {"x"}, 5);
  // Put back before the assertions, since a failing ASSERT leaves the test at once and later tests
  // would inherit the ignored signal.
  sigaction(SIGPIPE, &old, nullptr);
  ASSERT_TRUE(ran);
  ASSERT_TRUE(ran->out.starts_with("SigIgn:\t")) << ran->out;
  // The label "SigIgn:" and its tab are 8 characters; a hexadecimal mask follows. Signal n is bit
  // n - 1, so with SIGPIPE as 13 the bit tested is 12, or 0x1000.
  unsigned long long ignored = std::stoull(ran->out.substr(8), nullptr, 16);
  EXPECT_EQ((ignored >> (SIGPIPE - 1)) & 1u, 0u) << ran->out;
}

TEST_F(RunCommandTest, NotFoundTexts) {
  // The two texts differ: a bare name that starts nowhere gives the system's own error, while a
  // name with a folder gives "Could not find" and the path.
  auto bare = run_command(kVsCodeLauncher, {"--list-extensions"}, 5, kVsCodeLauncherFolders);
  ASSERT_FALSE(bare);
  EXPECT_EQ(bare.error().message, "No such file or directory") << "the bare name's start error";
  auto path = run_command((home() / "nowhere" / "tool").string(), {"x"}, 5);
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().kind, ErrorKind::NotFound);
  EXPECT_EQ(path.error().message, "Could not find " + (home() / "nowhere" / "tool").string());
}

TEST_F(RunCommandTest, StartErrorOfANonExecutableFile) {
  // The file is found but has no execute permission, so the message is about permission, not about
  // a missing file.
  testing::write_file(bin() / "plain", "not a program");
  auto ran = run_command("plain", {"x"}, 5);
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().message, "Permission denied");
}

TEST_F(RunCommandTest, FallbackStartsWhenPathLacksTheProgram) {
  ScopedEnv appdata("APPDATA", (home() / "Roaming").string());
  // The program exists only at a fallback path, so the output proves which candidate was started.
  add_program_at(home() / "Roaming/npm/npm.cmd", "echo from-appdata");
  auto ran = run_command("npm.cmd", {"--version"}, 5, kNpmFolders);
  ASSERT_TRUE(ran) << ran.error().message;
  EXPECT_EQ(ran->out, "from-appdata\n");

  add_program_at(home() / ".npm-global/bin/codex", "echo from-home");
  auto codex = run_command("codex", {"--version"}, 5, folders_of("codex"));
  ASSERT_TRUE(codex) << codex.error().message;
  EXPECT_EQ(codex->out, "from-home\n");
}
#endif  // KORVEL_POSIX_TESTS

}  // namespace
}  // namespace korvel
