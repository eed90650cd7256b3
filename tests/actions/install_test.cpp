// POSIX only: the fake installers are sh scripts.
#if KORVEL_POSIX_TESTS
#include "actions/install.hpp"

#include <gtest/gtest.h>

#include "support/fake_programs.hpp"

namespace korvel {
namespace {

using testing::read_file;
using nlohmann::ordered_json;

class InstallTest : public testing::FakeProgramsTest {};

// All nine clients go through one set of fakes, and both logs are only appended to, so the order
// of the cases decides the log texts expected further down. The two later parts swap a single fake
// and look at the same logs again.
TEST_F(InstallTest, RunsEachClientsInstallerWithItsArguments) {
  // npm names a global prefix that this user can write; the probes find runnable clients.
  std::filesystem::create_directories(home() / "global");
  // The arguments are logged before the answer, so a prefix question shows up in the log as well.
  // The early exit keeps "added 1 package" out of that answer, and the spaces around those words
  // must be gone from the detail.
  add_program("npm",
              "echo \"$*\" >> \"$HOME/npm.log\"\n"
              "if [ \"$1\" = prefix ]; then echo \"$HOME/global\"; exit 0; fi\n"
              "echo \"  added 1 package \"");
  // The ids come back in lower case, while the install of roo asks for RooVeterinaryInc.roo-cline.
  // The row can only succeed if the listed ids are compared without regard to case.
  add_program("code",
              "echo \"$*\" >> \"$HOME/code.log\"\n"
              "if [ \"$1\" = --list-extensions ]; then\n"
              "  echo kilocode.kilo-code; echo rooveterinaryinc.roo-cline; echo saoudrizwan.claude-dev\n"
              "fi");
  add_program("codex", "echo codex 1.0");
  add_program("claude", "echo 2.0 '(Claude Code)'");
  for (const char* program : {"qwen", "copilot"}) add_program(program, "echo 1.0.0");
  add_program("opencode", "echo opencode v2.2.5");
  // This version goes to stderr alone, so a probe that read nothing but stdout would find no
  // answer here.
  add_program("pi", "echo 0.73.1 >&2");
  const std::string global_bin = (home() / "global" / "bin").string();
  // For the npm clients the detail is npm's trimmed output, a line break, and a sentence naming
  // the bin folder under the answered prefix. The extension installs print nothing and report the
  // plain "Installed".
  struct Case {
    const char* tool;
    std::string detail;
  } cases[] = {
      {"codex", "added 1 package\nCodex is in " + global_bin + "."},
      {"claude", "added 1 package\nClaude Code is in " + global_bin + "."},
      {"kilo", "Installed"},
      {"roo", "Installed"},
      {"cline", "Installed"},
      {"opencode", "added 1 package\nOpenCode is in " + global_bin + "."},
      {"qwen", "added 1 package\nQwen Code is in " + global_bin + "."},
      {"pi", "added 1 package\npi is in " + global_bin + "."},
      {"copilot", "added 1 package\nGitHub Copilot CLI is in " + global_bin + "."},
  };
  for (const auto& c : cases) {
    auto result = install_tool(c.tool);
    ASSERT_TRUE(result) << c.tool << ": " << result.error().message;
    // The whole object is compared, so an additional member would fail too. With no backup made,
    // backup_path is null, while config_path is an empty string.
    EXPECT_EQ(to_json(*result), (ordered_json{{"ok", true},
                                              {"tool", c.tool},
                                              {"detail", c.detail},
                                              {"config_path", ""},
                                              {"backup_path", nullptr}}));
  }
  // Each npm install asks for the prefix first; Claude Code's scripts are allowed (npm 12).
  EXPECT_EQ(read_file(home() / "npm.log"),
            "prefix -g\ninstall -g @openai/codex\n"
            "prefix -g\ninstall -g @anthropic-ai/claude-code "
            "--allow-scripts=@anthropic-ai/claude-code\n"
            "prefix -g\ninstall -g @opencode/cli --allow-scripts=@opencode/cli\n"
            "prefix -g\ninstall -g @qwen-code/qwen-code\n"
            "prefix -g\ninstall -g @mariozechner/pi-coding-agent\n"
            "prefix -g\ninstall -g @github/copilot\n");

  // OpenCode 1.x stays: the current line's package would clash with its program.
  add_program("opencode", "echo 1.19.5");
  // A snapshot taken before the call shows that npm is not started at all, not even for the prefix
  // question.
  const std::string npm_before = read_file(home() / "npm.log");
  // In the loop the fake answered v2.2.5 and the install went ahead. With 1.19.5 the call still
  // succeeds, but its detail reports the version found instead of an install.
  auto older = install_tool("opencode");
  ASSERT_TRUE(older) << older.error().message;
  EXPECT_EQ(older->detail, "OpenCode 1.19.5 is installed; it is left as it is");
  EXPECT_EQ(read_file(home() / "npm.log"), npm_before) << "npm ran again";

  // Debian's pi (digits of π) answers --version as well: that is not the coding agent.
  add_program("pi", "echo 'pi (CLN 1.3.6)'; echo 'Written by Bruno Haible and Richard B. Kreckel.'");
  // The fake exits with 0, so the exit code cannot tell the two programs apart and the printed
  // text has to. This call does run npm, which is why the comparison with npm_before comes first.
  auto debian = install_tool("pi");
  ASSERT_FALSE(debian);
  EXPECT_EQ(debian.error().message,
            "pi was installed but does not run: the pi found first is another program (its "
            "--version printed \"pi (CLN 1.3.6)\nWritten by Bruno Haible and Richard B. Kreckel.\")");
  // Exit code 0 from the install is not the end of it: a listing follows each of the three
  // installs. The log holds the ids as they were asked for, not in the lower case of the listing.
  EXPECT_EQ(read_file(home() / "code.log"),
            "--install-extension kilocode.kilo-code --force\n--list-extensions\n"
            "--install-extension RooVeterinaryInc.roo-cline --force\n--list-extensions\n"
            "--install-extension saoudrizwan.claude-dev --force\n--list-extensions\n");
}

// What npm and the installed client do, and what the install then says.
TEST_F(InstallTest, ProbesTheClientAfterInstallAndFallsBackToTheUserPrefix) {
  // With the answered prefix present and writable, the first attempt goes there. The user prefix
  // can then come into play only through npm's own EACCES failure.
  std::filesystem::create_directories(home() / "global");
  const std::string user_bin = (home() / ".local" / "bin").string();
  const std::string install_user =
      "install -g --prefix " + (home() / ".local").string() +
      " @anthropic-ai/claude-code --allow-scripts=@anthropic-ai/claude-code\n";
  const std::string install_global =
      "install -g @anthropic-ai/claude-code --allow-scripts=@anthropic-ai/claude-code\n";
  // Every npm answers `prefix -g` with a folder this user can write.
  const std::string prefix = "echo \"$*\" >> \"$HOME/npm.log\"\n"
                             "if [ \"$1\" = prefix ]; then echo \"$HOME/global\"; exit 0; fi\n";
  // Run by the fake npm, this puts a working claude where an install with the user prefix would.
  // The doubled backslashes leave \n for the shell's printf, so the file gets two lines, the sh
  // header and "echo 2.0". The tools are named by full path and need nothing from PATH.
  const std::string user_launcher =
      "/bin/mkdir -p \"$HOME/.local/bin\"\n"
      "printf '#!/bin/sh\\necho 2.0\\n' > \"$HOME/.local/bin/claude\"\n"
      "/bin/chmod 755 \"$HOME/.local/bin/claude\"\n";
  // The fallback row tells its two attempts apart by --prefix in the arguments: the first exits
  // with 243 and EACCES, the second writes the launcher. No claude is on PATH in that row, so the
  // probe must look in the user's bin folder, and the detail adds the note about the next login.
  struct Case {
    const char* name;
    std::string npm;     // after the prefix answer
    std::string claude;  // empty: no claude on PATH
    std::string log;     // npm's install lines
    std::string outcome; // the detail, or the error after "ERROR: "
  } cases[] = {
      {"good install", "echo added 1 package", "echo 2.0", install_global,
       "added 1 package\nClaude Code is in " + (home() / "global" / "bin").string() + "."},
      {"npm 12 skips the install script", "echo added 1 package",
       "echo 'claude native binary not installed' >&2; exit 1", install_global,
       "ERROR: Claude Code was installed but does not run: claude native binary not installed"},
      {"probe fails without a word", "exit 0", "exit 3", install_global,
       "ERROR: Claude Code was installed but does not run: claude --version exited with exit "
       "code: 3"},
      {"nothing was installed", "exit 0", "", install_global,
       "ERROR: Claude Code was installed but does not run: Could not run claude: No such file or "
       "directory"},
      {"EACCES, then the user prefix",
       "case \"$*\" in *--prefix*) " + user_launcher + " echo added 2 packages;;\n"
       "*) echo 'npm error code EACCES' >&2; exit 243;; esac",
       "", install_global + install_user,
       "added 2 packages\nClaude Code is in " + user_bin + ". " + user_bin +
           " is not on the PATH yet; a new login puts it there (~/.profile adds it when it "
           "exists)."},
      {"EACCES twice", "echo 'npm error code EACCES' >&2; exit 243", "",
       install_global + install_user, "ERROR: npm error code EACCES"},
      {"another failure is not retried", "echo 'npm error code E404' >&2; exit 1", "",
       install_global, "ERROR: npm error code E404"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A launcher left by the fallback row would otherwise be there for the rows after it. Removing
    // a path that does not exist is no error, so the first round needs no special case.
    std::filesystem::remove_all(home() / ".local");
    // The fake appends, so without this the install lines of earlier rows would be counted again.
    std::filesystem::remove(home() / "npm.log");
    std::filesystem::remove(bin() / "claude");
    add_program("npm", prefix + c.npm);
    if (!c.claude.empty()) add_program("claude", c.claude);
    auto result = install_tool("claude");
    // Success and failure are folded into one string, so a row that should fail but succeeds shows
    // its detail in the mismatch.
    std::string outcome = result ? result->detail : "ERROR: " + result.error().message;
    EXPECT_EQ(outcome, c.outcome);
    std::string log = read_file(home() / "npm.log");
    // Only the install lines; each run asks for the prefix once.
    std::string installs;
    // The line break stays on the piece cut out, so that it compares with the constants above.
    // "prefix -g" and its break take ten characters: at is 0, end is 9, and the next round starts
    // at 10. The loop counts on a break at the end of the log, which echo writes.
    for (std::size_t at = 0; at < log.size();) {
      auto end = log.find('\n', at);
      std::string line = log.substr(at, end - at + 1);
      if (line != "prefix -g\n") installs += line;
      at = end + 1;
    }
    EXPECT_EQ(installs, c.log);
  }
}

TEST_F(InstallTest, AnExtensionThatTheLauncherDoesNotListFails) {
  // The install call matches no branch and exits with 0, so the listing alone causes the failure.
  // The message quotes the id as it was asked for.
  add_program("code", "if [ \"$1\" = --list-extensions ]; then echo other.extension; fi");
  auto result = install_tool("roo");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message,
            "Roo Code was installed but does not run: code --list-extensions does not list "
            "RooVeterinaryInc.roo-cline");
}

// No fake program is set up, so the openai answer cannot depend on an installer.
TEST_F(InstallTest, OpenAiNeedsNothingAndUnknownIdsAreRefused) {
  auto openai = install_tool("openai");
  ASSERT_TRUE(openai);
  EXPECT_EQ(openai->detail, "No installation required");
  EXPECT_EQ(openai->backup_path, std::nullopt);
  // Ids must match exactly: a capital letter, an empty id and a trailing space are each refused,
  // and the message repeats the input unchanged.
  for (const char* tool : {"Kilo", "", "codex "}) {
    auto refused = install_tool(tool);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, std::string("Unsupported tool: ") + tool);
  }
}

TEST_F(InstallTest, FailureTexts) {
  // Trimmed stderr is the message when there is any; otherwise the exit code or the signal is
  // named, and text on stdout is not used. The 5000 letters must come back as 800.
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
    // This fake makes no exception for the prefix question, so that call meets the same failure as
    // an install would.
    add_program("npm", c.body);
    auto result = install_tool("claude");
    ASSERT_FALSE(result) << c.body;
    // An empty error marks the row checked by size. Its printf repeats a two-byte character for
    // 900 arguments, 1800 bytes in all; cut to 800 characters that leaves 1600 bytes. A cut by
    // bytes would give 800.
    if (c.error.empty()) {
      // 800 characters, not bytes: each of these takes two.
      EXPECT_EQ(result.error().message.size(), 1600u);
    } else {
      EXPECT_EQ(result.error().message, c.error) << c.body;
    }
  }
}

TEST_F(InstallTest, MissingInstallerAndTimeOut) {
  // No fake code command exists in this test, so the three extension clients have to stop with
  // advice to the user instead of a bare "could not run" text.
  for (const char* extension : {"kilo", "roo", "cline"}) {
    auto missing = install_tool(extension);
    ASSERT_FALSE(missing) << extension;
    EXPECT_EQ(missing.error().message,
              "VS Code's code command was not found. Install Visual Studio Code with its code command "
              "on PATH, then try again.")
        << extension;
  }

  add_program("npm", "/bin/sleep 30");
  // The command runner is called directly because the limit is an argument there. One second
  // against a sleep of 30 makes the limit decide the result.
  auto slow = run_install_command("npm", {"install", "-g", "x"}, 1);
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error().message, "Could not run npm: npm did not finish within 1 seconds");
}

}  // namespace
}  // namespace korvel
#endif  // KORVEL_POSIX_TESTS
