// What `connect` says: the model and every file it changed, the steps of a client set up by
// hand, the install before it, and what to do when a client's file does not read.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/constants.hpp"
#include "base/text.hpp"
#include "clients/claude.hpp"
#include "clients/codex/codex_paths.hpp"
#include "clients/kilo.hpp"
#include "clients/roo.hpp"
#include "clients/vscode.hpp"
#include "support/fake_programs.hpp"
#if KORVEL_POSIX_TESTS
#include <sys/wait.h>

#include "support/terminal_posix.hpp"
#endif

namespace korvel {
namespace {

using nlohmann::json;
using testing::read_file;
using testing::run_cli;
using testing::write_file;
using Env = std::map<std::string, std::optional<std::string>>;

// Distinctive enough that finding it in the output can only mean the key was printed.
constexpr const char* kConnectKey = "kvl-connect-lines-key-0123";

// Environment for each child: the key comes from KORVEL_API_KEY, so the argument lists below need
// none, and the bus address leads nowhere, which keeps the Secret Service of the machine out of
// the test.
Env connect_env() {
  return {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"}, {"KORVEL_API_KEY", kConnectKey}};
}

class ConnectLinesTest : public testing::TempHomeTest {};

// The files a dry run says the connect changes, each as the connect names it.
std::string changed_lines(const std::string& dry_run_json) {
  // Builds the text connect is expected to print from the JSON of its dry run. The order of the
  // files is kept, because the caller compares the result as one block.
  std::string lines;
  const json preview = json::parse(dry_run_json);
  for (const auto& file : preview.at("files")) {
    const std::string change = file.at("change");
    // The preview also lists files it would leave as they are; connect does not name those.
    if (change == "none") continue;
    // Whatever is neither create nor delete counts as a change to an existing file.
    lines += (change == "create" ? "Created: " : change == "delete" ? "Removed: " : "Changed: ") +
             file.at("path").get<std::string>() + "\n";
  }
  return lines;
}

// Each client goes through three runs: the dry run, which must come first because afterwards there
// is nothing left to preview, then the real connect, whose lines must match it, then a repeat that
// must find nothing to do.
TEST_F(ConnectLinesTest, NameTheModelAndEveryFileChanged) {
  const fs::path qwen = home() / ".qwen";
  struct Case {
    std::vector<std::string> args;
    std::string headline;
    // The output is compared with the dry run, so a file missing from both would go unnoticed
    // without this list. Parts of a path are enough, and an empty list leaves just the comparison.
    std::vector<std::string> listed;  // files that must be among those named
  } cases[] = {
      {{"connect", "claude", "--model", "gpt-5-5"}, "Claude Code configured with the model gpt-5-5 (GPT-5.5)",
       {path_string(claude_settings_path())}},
      {{"connect", "qwen"}, "Qwen Code configured with the model claude-sonnet-5 (Claude Sonnet 5)",
       {path_string(qwen / "settings.json"), path_string(qwen / ".env")}},
      {{"connect", "roo", "--model", "a-model-of-my-own"}, "Roo Code configured with the model a-model-of-my-own",
       {path_string(vscode_settings_path()), path_string(roo_import_path())}},
      {{"connect", "pi"}, "pi configured with the model claude-sonnet-5 (Claude Sonnet 5)", {"settings.json", "models.json"}},
      {{"connect", "kilo"}, "Kilo Code configured with the model claude-sonnet-5 (Claude Sonnet 5)",
       {path_string(kilo_config_path())}},
      {{"connect", "opencode"}, "OpenCode configured with the model claude-sonnet-5 (Claude Sonnet 5)", {}},
      {{"codex", "connect", "--model", "gpt-5-5"}, "Codex connected with the model gpt-5-5 (GPT-5.5)",
       {path_string(codex_config_path())}},
  };
  // Gives Roo Code a settings file that already exists, so that its connect edits a file as well
  // as creating one.
  write_file(vscode_settings_path(), "{\"editor.tabSize\": 2}\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::vector<std::string> dry = c.args;
    dry.insert(dry.end(), {"--dry-run", "--json"});
    auto preview = run_cli(dry, "", connect_env());
    ASSERT_EQ(preview.exit_code, 0) << preview.err;
    const std::string files = changed_lines(preview.out);
    for (const auto& part : c.listed) EXPECT_NE(files.find(part), std::string::npos) << part << "\n" << files;

    auto r = run_cli(c.args, "", connect_env());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.out.starts_with(c.headline + "\n" + files)) << r.out;
    // The check above does not stop the test, so the output may be shorter than expected. substr
    // throws when it starts past the end, for example at 300 in a text of 10 characters; the min
    // turns that into an empty rest.
    const std::string rest = r.out.substr(std::min(r.out.size(), c.headline.size() + 1 + files.size()));
    // After the files comes either nothing or exactly one Backup line: the first newline found
    // must be the last character.
    EXPECT_TRUE(rest.empty() || (rest.starts_with("Backup: ") && rest.find('\n') == rest.size() - 1)) << rest;
    EXPECT_EQ(r.out.find(kConnectKey), std::string::npos);

    // Again with the same settings: nothing left to change, and it says so.
    auto again = run_cli(c.args, "", connect_env());
    ASSERT_EQ(again.exit_code, 0) << again.err;
    EXPECT_TRUE(again.out.starts_with(c.headline + "\nNo file needed a change\n")) << again.out;
  }
}

// Clients set up by hand: where to type what, a line each, never a URL as a file.
TEST_F(ConnectLinesTest, ManualClientsSayWhereToTypeWhat) {
  // Copied into a std::string so that the expected texts below can be joined with +.
  const std::string url(gateway_base_url());
#ifdef _WIN32
  const std::string profile = "Add to your shell profile:\n"
                              "$env:COPILOT_PROVIDER_BASE_URL = \"" + url + "\"\n"
                              "$env:COPILOT_MODEL = \"gpt-5-5\"\n"
                              "$env:COPILOT_PROVIDER_API_KEY = \"<your key>\"\n";
#else
  // The placeholder is quoted because a shell would take a bare < or > as a redirection if the
  // line were pasted unchanged. The command is given a real key, and the text must show the
  // placeholder instead.
  const std::string profile = "Add to your shell profile:\n"
                              "export COPILOT_PROVIDER_BASE_URL=" + url + "\n"
                              "export COPILOT_MODEL=gpt-5-5\n"
                              "export COPILOT_PROVIDER_API_KEY='<your key>'\n";
#endif
  struct Case {
    std::string client;
    std::string out;
  } cases[] = {
      {"copilot", profile},
      {"cline",
       "In VS Code, open Cline's settings, choose the API provider \"OpenAI Compatible\" and type:\n"
       "  Base URL: " + url + "\n"
       "  API key:  your Korvel API key\n"
       "  Model:    gpt-5-5\n"
       "Cline keeps the key in VS Code's encrypted storage.\n"},
      {"openai",
       "In the app's settings, choose an OpenAI-compatible provider and type:\n"
       "  Base URL: " + url + "\n"
       "  API key:  your Korvel API key\n"
       "  Model:    gpt-5-5\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.client);
    auto r = run_cli({"connect", c.client, "--model", "gpt-5-5"}, "", connect_env());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The whole output is compared, so neither the key nor an extra line can slip in.
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.find("Configuration file:"), std::string::npos);
  }
}

// A client file that does not read as JSON (or TOML) is left alone; the error says what to do.
TEST_F(ConnectLinesTest, AnUnreadableFileSaysHowToGoOn) {
  // The last two members have defaults, which the shorter rows take. The codex row brings broken
  // TOML instead of JSON, and the final two rows set an empty refusal because their error starts
  // directly with the path.
  struct Case {
    std::vector<std::string> args;
    fs::path file;
    std::string id;
    std::string broken = "{\"theme\": \n";
    std::string refusal = "Refusing to replace invalid config ";  // then the path
  } cases[] = {
      {{"connect", "claude"}, claude_settings_path(), "claude"},
      {{"connect", "kilo"}, kilo_config_path(), "kilo"},
      {{"codex", "connect"}, codex_config_path(), "codex", "model = \"o3\"\n[profiles\n"},
      {{"connect", "claude", "--dry-run"}, claude_settings_path(), "claude"},
      // A comment or a string never closed reads no better.
      {{"connect", "claude"}, claude_settings_path(), "claude", "{\"theme\": 1 /* and\n", ""},
      {{"connect", "kilo"}, kilo_config_path(), "kilo", "{\"theme\": \"da\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args) + " " + c.broken);
    // Written anew for each row, since several rows use the same file with different contents.
    write_file(c.file, c.broken);
    auto r = run_cli(c.args, "", connect_env());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    // Between the path and the advice stands the reason the file did not read, whose wording is
    // not fixed here.
    EXPECT_TRUE(r.err.starts_with(c.refusal + path_string(c.file) + ": ")) << r.err;
    EXPECT_TRUE(r.err.ends_with(" Fix the file, or run 'korvel-connector-cli history " + c.id + "'.\n"))
        << r.err;
    // The bytes must be untouched, so that people can still repair their own text.
    EXPECT_EQ(read_file(c.file), c.broken);
  }
}

#if KORVEL_POSIX_TESTS

class ConnectInstallTest : public testing::FakeProgramsTest {
 protected:
  void SetUp() override {
    // This override hides the base's SetUp from the test runner, so it has to be called by hand.
    FakeProgramsTest::SetUp();
    add_program("claude", "exit 1");  // there, but does not run: not installed
    // VS Code lists the extensions installed so far, from a file of its own.
    const std::string list = path_string(home() / "extensions.txt");
    add_program("code",
                "case \"$1\" in\n"
                "  --list-extensions) /bin/cat '" + list + "' 2>/dev/null;;\n"
                "  --install-extension) /bin/sleep 1; echo \"$2\" >> '" + list + "';;\n"
                "esac\nexit 0");
  }
  // npm that takes a second, then installs Claude Code into the fake programs' folder.
  void slow_npm(const std::string& install = "") {
    const std::string claude = path_string(bin() / "claude");
    // Writes a fake npm that fails when asked for its prefix and otherwise pauses and installs.
    // The default install overwrites the claude script from SetUp, which used to exit 1, with one
    // that prints 2.0.0. The redirection keeps the mode of the existing file, so no chmod is
    // needed as long as SetUp created it. A text given by the caller replaces only the install
    // step.
    add_program("npm", "[ \"$1\" = prefix ] && exit 1\n/bin/sleep 1\n" +
                           (install.empty() ? "printf '#!/bin/sh\\necho 2.0.0\\n' > '" + claude +
                                                  "'\necho 'added 1 package'"
                                            : install));
  }
};

TEST_F(ConnectInstallTest, InstallsFirstAndSaysEachStep) {
  slow_npm();
  const std::string settings = path_string(claude_settings_path());
  // The order of the rows matters: the first installs Claude Code and creates its settings, so the
  // second finds both there, prints no steps and reports Changed instead of Created.
  struct Case {
    std::vector<std::string> args;
    std::string err;
    std::string out;  // its start
  } cases[] = {
      {{"connect", "claude", "--install"},
       "Installing Claude Code with npm\xE2\x80\xA6\nConnecting\xE2\x80\xA6\n",
       "Claude Code installed and configured with the model claude-sonnet-5 (Claude Sonnet 5)\nCreated: " +
           settings + "\n"},
      // Installed now: nothing to install, so no steps either.
      {{"connect", "claude", "--install", "--model", "gpt-5-5"}, "",
       "Claude Code configured with the model gpt-5-5 (GPT-5.5)\nChanged: " + settings + "\n"},
      {{"connect", "cline", "--install"}, "Installing Cline in VS Code\xE2\x80\xA6\nConnecting\xE2\x80\xA6\n",
       "Cline installed\nIn VS Code, open Cline's settings"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    auto r = run_cli(c.args, "", connect_env());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // Steps go to standard error and are compared exactly; standard output is left to the result,
    // so it can be piped.
    EXPECT_EQ(r.err, c.err);
    EXPECT_TRUE(r.out.starts_with(c.out)) << r.out;
  }
}

TEST_F(ConnectInstallTest, AFailedInstallConnectsNothing) {
  slow_npm("echo 'npm error code E404' >&2; exit 1");
  auto r = run_cli({"connect", "claude", "--install"}, "", connect_env());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  // npm's own message follows the step that failed, and no Connecting step appears after it.
  EXPECT_EQ(r.err, "Installing Claude Code with npm\xE2\x80\xA6\nnpm error code E404\n");
  EXPECT_FALSE(fs::exists(claude_settings_path()));
}

// On a terminal each step turns a spinner with its time, and stays as a line when done.
TEST_F(ConnectInstallTest, OnATerminalTheStepsShowTheTime) {
  slow_npm();
  // Set in the test's own process, because OnTerminal is given only arguments and its child
  // inherits the environment. Both are declared before the program, so they are undone after it is
  // gone.
  testing::ScopedEnv no_bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
  testing::ScopedEnv key("KORVEL_API_KEY", kConnectKey);
  testing::OnTerminal program({"connect", "claude", "--install"});
  ASSERT_TRUE(program.started());
  // This is a raw wait status, not an exit code: WIFEXITED first tells a normal end from death by
  // a signal, and only then does WEXITSTATUS mean anything.
  const int status = program.wait();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << program.out();
  const std::string out = program.out();
  // The first part is a spinner frame; the second erases that line and leaves the finished step.
  // Its time stops at 0:0 because the install takes a second or more, so the last digit varies.
  // Connecting is expected within the first second, and its line ends in \r\n because the terminal
  // turns a newline into both.
  for (const std::string part : {"\r| Installing Claude Code with npm\xE2\x80\xA6 0:00 ",
                                 "\r\x1b[KInstalling Claude Code with npm\xE2\x80\xA6 0:0",
                                 "\r\x1b[KConnecting\xE2\x80\xA6 0:00\r\n",
                                 "Claude Code installed and configured with the model "}) {
    EXPECT_NE(out.find(part), std::string::npos) << part << "\n" << out;
  }
}

#endif  // KORVEL_POSIX_TESTS

}  // namespace
}  // namespace korvel
