/*
 * Runs the installers against small shell scripts that take the place of npm and code, then checks
 * the arguments they received, the result of a success and the text of each failure. The scripts
 * append their arguments to logs under $HOME, which the test reads back through home(). No real
 * package is installed.
 */
#include "clients/install.hpp"

#include <gtest/gtest.h>

#include "support/fake_programs.hpp"

namespace korvel {
namespace {

using testing::read_file;

class InstallTest : public testing::FakeProgramsTest {};

TEST_F(InstallTest, RunsEachClientsInstallerWithItsArguments) {
  // The padded output comes back trimmed as the detail. The code script prints nothing, so its
  // clients report "Installed" instead.
  add_program("npm", "echo \"$*\" >> \"$HOME/npm.log\"; echo \"  added 1 package \"");
  add_program("code", "echo \"$*\" >> \"$HOME/code.log\"");
  struct Case {
    const char* tool;
    const char* detail;
  } cases[] = {
      {"codex", "added 1 package"},
      {"claude", "added 1 package"},
      {"kilo", "Installed"},
      {"roo", "Installed"},
      {"cline", "Installed"},
  };
  for (const auto& c : cases) {
    auto result = install_tool(c.tool);
    ASSERT_TRUE(result) << c.tool << ": " << result.error().message;
    EXPECT_EQ(to_json(*result).dump(), std::string(R"({"ok":true,"tool":")") + c.tool +
                                           R"(","detail":")" + c.detail +
                                           R"(","config_path":"","backup_path":null})");
  }
  // The scripts append, so each log also proves the order of the calls and that none ran twice.
  EXPECT_EQ(read_file(home() / "npm.log"),
            "install -g @openai/codex\ninstall -g @anthropic-ai/claude-code\n");
  EXPECT_EQ(read_file(home() / "code.log"),
            "--install-extension kilocode.kilo-code --force\n"
            "--install-extension RooVeterinaryInc.roo-cline --force\n"
            "--install-extension saoudrizwan.claude-dev --force\n");
}

TEST_F(InstallTest, OpenAiNeedsNothingAndUnknownIdsAreRefused) {
  auto openai = install_tool("openai");
  ASSERT_TRUE(openai);
  EXPECT_EQ(openai->detail, "No installation required");
  EXPECT_EQ(openai->backup_path, std::nullopt);
  // Ids match exactly: a capital letter, an empty id and a trailing space are each refused, and
  // the error repeats the id as given.
  for (const char* tool : {"Kilo", "", "codex "}) {
    auto refused = install_tool(tool);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, std::string("Unsupported tool: ") + tool);
  }
}

// Trimmed stderr becomes the message when there is some. Output on stdout does not count, so "echo
// only-stdout; exit 4" falls back to the exit code, and a killed program names its signal.
TEST_F(InstallTest, FailureTexts) {
  struct Case {
    std::string body;
    std::string error;
  } cases[] = {
      {"exit 1", "npm exited with exit code: 1"},
      {"echo only-stdout; exit 4", "npm exited with exit code: 4"},
      {"echo '  npm ERR! nope  ' >&2; exit 1", "npm ERR! nope"},
      {"/bin/kill -9 $$", "npm exited with signal: 9"},
      {"/usr/bin/printf '%5000s' ' ' | /usr/bin/tr ' ' 'e' >&2; exit 1", std::string(800, 'e')},
      {"/usr/bin/printf '\\xd0\\x96%.0s' $(/usr/bin/seq 900) >&2; exit 1", ""},
  };
  for (const auto& c : cases) {
    add_program("npm", c.body);
    auto result = install_tool("claude");
    ASSERT_FALSE(result) << c.body;
    // An empty error marks the case checked by size alone. Its printf repeats the two-byte
    // character once for each of 900 arguments, and 800 of them are kept.
    if (c.error.empty()) {
      // 800 characters, not bytes: each of these takes two.
      EXPECT_EQ(result.error().message.size(), 1600u);
    } else {
      EXPECT_EQ(result.error().message, c.error) << c.body;
    }
  }
}

TEST_F(InstallTest, MissingInstallerAndTimeOut) {
  // This test has added no program called code yet, so starting it fails.
  auto missing = install_tool("kilo");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "Could not run code: No such file or directory");

  add_program("npm", "/bin/sleep 30");
  // The last argument is the limit in seconds, far below the 30 the script sleeps, so the test
  // ends early.
  auto slow = run_install_command("npm", {"install", "-g", "x"}, 1);
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error().message, "Could not run npm: npm did not finish within 1 seconds");
}

}  // namespace
}  // namespace korvel
