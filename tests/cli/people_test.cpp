// The subcommands that people type, run as the real program against fake clients.
#if KORVEL_POSIX_TESTS
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "clients/codex/codex.hpp"
#include "clients/codex/codex_paths.hpp"
#include "store/data_files.hpp"
#include "support/fake_programs.hpp"
#if KORVEL_POSIX_TESTS
#include "support/terminal_posix.hpp"
#endif

namespace korvel {
namespace {

using testing::read_file;
using testing::run_cli;
using testing::write_file;
using Env = std::map<std::string, std::optional<std::string>>;

#if KORVEL_POSIX_TESTS
// The fake clients are sh scripts, and the terminal, signal and setpriv cases are POSIX ones.
// No Secret Service: nothing is saved, and a saved key is never found.
const std::pair<const std::string, std::optional<std::string>> kNoKeyring{
    "DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"};

// Fixture for the tests that start the real program with fake codex, claude and code scripts in
// front of it. The scripts decide which clients count as installed, and env() decides which key
// the program can find. A test then checks the exit code and both output streams, and reads the
// files under home() to see what was really written.
class PeopleCliTest : public testing::FakeProgramsTest {
 protected:
  void SetUp() override {
    FakeProgramsTest::SetUp();
    // The exit code is what matters here: codex answers with a version and succeeds, so it counts
    // as installed, while claude fails and is reported as not-installed even though a program of
    // that name exists.
    add_program("codex", "echo codex 1.0");
    add_program("claude", "exit 1");
    // The fake editor lists Roo's extension and no other, so Roo is installed and Cline is not.
    // The closing exit 0 keeps the script successful when it is called with other arguments and
    // the test in brackets fails.
    add_program("code", "[ \"$1\" = --list-extensions ] && echo rooveterinaryinc.roo-cline; exit 0");
  }

  // The environment for one run. The unreachable bus is part of it so that a keyring on the
  // developer's machine cannot supply a key. A nullopt key means no variable, which ArgumentCases
  // keeps apart from a variable that holds just spaces.
  Env env(std::optional<std::string> key = std::nullopt) const {
    return {kNoKeyring, {"KORVEL_API_KEY", std::move(key)}};
  }
  // Reads the file again on each call, so an assertion sees what the latest run left there.
  std::string claude_settings() const { return read_file(home() / ".claude/settings.json"); }
};

// The rows share one home folder and run in order. The first three connects change Claude Code's
// settings, the restore row brings the original back, and the rows after it must leave that file
// alone. A new row that really connects Claude therefore belongs before the restore.
TEST_F(PeopleCliTest, ArgumentCases) {
  const std::string settings = (home() / ".claude/settings.json").string();
  // Rows are filled by position, so a new field has to go at the end or be added to each row.
  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::optional<std::string> env_key;
    // The table keeps two failures apart: 2 for a command line or key input that cannot be used,
    // such as an unknown option or no key, and 1 for a command that was understood but failed,
    // such as an invalid model id.
    int exit_code;
    std::string out;  // exact standard output ("*" at the end: a prefix)
    // Left empty on a row that exits with 0, it demands an empty standard error. Left empty on a
    // failing row, it would check nothing.
    std::string err;  // a part of standard error
    // Left empty, it matches whatever the file holds, so rows that do not touch the settings can
    // leave it out.
    std::string in_settings;  // a part of Claude Code's settings afterwards
  } cases[] = {
      {{"connect", "claude"}, "", "kvl-from-env", 0,
       "Claude Code configured with the model claude-sonnet-5 (Claude Sonnet 5)\nChanged: " +
           settings + "\nBackup: *",
       "", R"("ANTHROPIC_AUTH_TOKEN": "kvl-from-env")"},
      // Standard input wins over the variable; the label in any case names the client.
      {{"connect", "CLAUDE code", "--key-stdin", "--model", "gpt-5-5"}, "  kvl-from-stdin\n",
       "kvl-from-env", 0, "Claude Code configured with the model gpt-5-5 (GPT-5.5)\n*", "",
       R"("model": "gpt-5-5")"},
      {{"connect", "claude-code"}, "", "kvl-from-env", 0,
       "Claude Code configured with the model claude-sonnet-5 (Claude Sonnet 5)\n*", "",
       R"("model": "claude-sonnet-5")"},
      {{"connect", "claude"}, "", std::nullopt, 2, "", "No Korvel API key", ""},
      {{"connect", "claude"}, "", "   ", 2, "", "No Korvel API key", ""},
      {{"connect", "claude", "--key-stdin"}, "\n", "kvl-from-env", 2, "",
       "standard input holds no key", ""},
      // A key as an argument is refused, not taken, and not printed back.
      {{"connect", "claude", "kvl-in-argv"}, "", "kvl-from-env", 2, "", "unexpected argument", ""},
      {{"connect", "claude-dev"}, "", "kvl-from-env", 2, "", "Unknown client: claude-dev\n", ""},
      {{"connect", "claude", "--model", "no such model"}, "", "kvl-from-env", 1, "",
       "Invalid model id\n", ""},
      {{"connect"}, "", "kvl-from-env", 2, "", "CLIENT is required", ""},
      {{"restore", "Claude Code"}, "", std::nullopt, 0,
       "Original configuration restored\nBackup: *", "", "\"theme\": \"dark\""},
      {{"install", "openai"}, "", std::nullopt, 0, "No installation required\n", "", ""},
      {{"install", "Roo-Code"}, "", std::nullopt, 0, "Installed\n", "", ""},
      {{"install", "cline"}, "", std::nullopt, 1, "",
       "Cline was installed but does not run: code --list-extensions does not list "
       "saoudrizwan.claude-dev\n", ""},
      {{"key"}, "", std::nullopt, 2, "", "key needs a command: set, forget, show or check", ""},
      {{"watch", "--interval", "0"}, "", std::nullopt, 2, "", "--interval", ""},
      {{"status", "--jsn"}, "", std::nullopt, 2, "", "--jsn", ""},
      {{"frobnicate"}, "", std::nullopt, 2, "", "unknown command 'frobnicate'", ""},
      {{"connect", "--help"}, "", std::nullopt, 0, "*", "", ""},
      // --json prints a preview or a result that has one; the real actions print text.
      {{"connect", "claude", "--json"}, "", "kvl-from-env", 2, "", "--json requires --dry-run", ""},
      {{"restore", "claude", "--json"}, "", std::nullopt, 2, "", "--json needs --dry-run or --to", ""},
      {{"codex", "disconnect", "--json"}, "", std::nullopt, 2, "", "--json requires --dry-run", ""},
      {{"restore", "claude", "--keep-changes", "--to", "first"}, "", std::nullopt, 2, "",
       "--keep-changes excludes --to", ""},
      // A preview needs no key: it shows where the key would go with a placeholder.
      {{"connect", "claude", "--dry-run"}, "", std::nullopt, 0, "modify " + settings + " (*",
       "No API key given: the preview uses the placeholder kvl-example.\n", ""},
      {{"connect", "cline", "--dry-run"}, "", "kvl-from-env", 0, "No files to change\n", "", ""},
      {{"history", "openai"}, "", std::nullopt, 0, "Nothing kept for Other OpenAI apps\n", "", ""},
      {{"diff", "cline"}, "", std::nullopt, 1, "",
       "No version first of cline. Run 'korvel-connector-cli history cline' to see them.\n", ""},
  };
  // Written once, before the loop: this is the original that the restore row must find again after
  // three connects, and its presence is why the first row reports Changed and a Backup.
  write_file(home() / ".claude/settings.json", "{\"theme\": \"dark\"}\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    auto r = run_cli(c.args, c.input, env(c.env_key));
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    // The star stands for text that differs between runs, such as the backup's path. It is cut off
    // and the rest compared as a prefix, so a lone star, as for connect --help, accepts whatever
    // is printed.
    if (c.out.ends_with('*')) {
      EXPECT_TRUE(r.out.starts_with(c.out.substr(0, c.out.size() - 1))) << r.out;
    } else {
      EXPECT_EQ(r.out, c.out);
    }
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    // Success without an expected message must be silent on standard error. The dry run without a
    // key also exits with 0 but announces its placeholder, so it is left out here and checked by
    // the search above.
    if (c.exit_code == 0 && c.err.empty()) {
      EXPECT_EQ(r.err, "");
    }
    EXPECT_NE(claude_settings().find(c.in_settings), std::string::npos) << claude_settings();
    // The key never reaches the output.
    for (const char* key : {"kvl-from-env", "kvl-from-stdin", "kvl-in-argv"}) {
      // Each row is searched for all three keys, also on standard error, because a refused
      // argument could easily be quoted in the error: the row with kvl-in-argv is there for that.
      EXPECT_EQ(r.out.find(key), std::string::npos);
      EXPECT_EQ(r.err.find(key), std::string::npos);
    }
  }
  // Compared byte for byte after the last row: the restore gave back the exact original, and the
  // refused commands and previews that followed wrote nothing into it.
  EXPECT_EQ(claude_settings(), "{\"theme\": \"dark\"}\n");
}

// One story in four runs, each building on the one before: connect, status, preview, restore. The
// general words connect and restore are mixed with Codex's own commands to show that both work on
// the same connection.
TEST_F(PeopleCliTest, CodexThroughItsOwnCommandsAndTheClientWords) {
  auto connected = run_cli({"connect", "Codex", "--model", "gpt-5-5"}, "", env("kvl-codex-key-0123"));
  ASSERT_EQ(connected.exit_code, 0) << connected.err;
  // Created rather than Changed, since this home had no Codex configuration yet. The path is
  // worked out in the test process, so the match also shows that the program settled on the same
  // file.
  EXPECT_TRUE(connected.out.starts_with("Codex connected with the model gpt-5-5 (GPT-5.5)\nCreated: " +
                                        codex_config_path().string() + "\n"))
      << connected.out;
  // Asks the library directly, so the claim does not rest on what the program printed about
  // itself.
  EXPECT_TRUE(codex_get_status().connected);

  // No key is passed from here on: status has to read the connection and its model from what the
  // connect left behind.
  auto status = run_cli({"codex", "status"}, "", env());
  EXPECT_EQ(status.exit_code, 0);
  EXPECT_TRUE(status.out.starts_with("Connected: yes\nModel: gpt-5-5\n")) << status.out;

  auto preview = run_cli({"codex", "preview", "--key-stdin"}, "kvl-codex-key-0123", env());
  EXPECT_EQ(preview.exit_code, 0) << preview.err;
  // The mask keeps the first and last four characters, so kvl-codex-key-0123 shows as kvl-, an
  // ellipsis and 0123. The literal is split because a hex escape takes in all hex digits that
  // follow it, and 0123 would otherwise become part of the last byte.
  EXPECT_NE(preview.out.find("kvl-\xE2\x80\xA6" "0123"), std::string::npos) << preview.out;
  EXPECT_EQ(preview.out.find("kvl-codex-key-0123"), std::string::npos);

  auto restored = run_cli({"restore", "codex"}, "", env());
  EXPECT_EQ(restored.exit_code, 0) << restored.err;
  EXPECT_TRUE(restored.out.starts_with("Codex disconnected; restored from ")) << restored.out;
  // No key was saved in this session, so the restore must not claim that one was forgotten.
  EXPECT_EQ(restored.out.find("forgotten"), std::string::npos) << restored.out;
  EXPECT_FALSE(codex_get_status().connected);
}

// The piped form is meant for scripts: tab-separated fields in a fixed order, with no colours and
// no heading. Changing a word or the order of fields here breaks whoever parses it.
TEST_F(PeopleCliTest, StatusPipedIsOneLinePerClientAndJsonIsTheRawResult) {
  auto piped = run_cli({"status"}, "", env());
  ASSERT_EQ(piped.exit_code, 0) << piped.err;
  EXPECT_EQ(piped.out.find('\x1b'), std::string::npos);
  // These two clients must come first and in this order. Claude Code shows as not-installed
  // because its fake program exits with 1.
  const std::string expected =
      "codex\tinstalled\tnot-connected\t" + codex_config_path().string() + "\n"
      "claude\tnot-installed\tnot-connected\t" + (home() / ".claude/settings.json").string() + "\n";
  EXPECT_TRUE(piped.out.starts_with(expected)) << piped.out;
  // The leading newline ties the match to the start of a line, so the id cannot be found inside
  // another field.
  EXPECT_NE(piped.out.find("\nroo\tinstalled\t"), std::string::npos) << piped.out;
  EXPECT_NE(piped.out.find("\ncline\tnot-installed\t"), std::string::npos) << piped.out;
  // Copilot has no configuration file of its own to name, so the last field holds words instead of
  // a path.
  EXPECT_NE(piped.out.find("\ncopilot\tnot-installed\tnot-connected\tshell environment\n"),
            std::string::npos) << piped.out;
  // One line for each client and nothing else; a client added to the program changes this number.
  EXPECT_EQ(std::count(piped.out.begin(), piped.out.end(), '\n'), 10);

  auto json = run_cli({"status", "--json"}, "", env());
  auto invoked = run_cli({"invoke", "connector_tools_status"}, "", env());
  EXPECT_EQ(json.exit_code, 0);
  // Compared byte for byte, so --json must pass on the command's result without reformatting it.
  // Nothing changes the home folder between the two runs.
  EXPECT_EQ(json.out, invoked.out);
}

// Runs the program on a pseudo-terminal and returns all it wrote there.
std::string run_on_terminal(const std::vector<std::string>& args) {
  // The program must have ended before its output is taken, or the tail of the text could be
  // missing.
  testing::OnTerminal program(args);
  program.wait();
  return program.out();
}

TEST_F(PeopleCliTest, OnATerminalOutputIsColoured) {
  // run_on_terminal takes arguments but no environment, so the bus and the key are set in the test
  // process itself. Both guards live until the end of the test, and so cover each run in the loop.
  testing::ScopedEnv no_bus(kNoKeyring.first, kNoKeyring.second);
  testing::ScopedEnv key("KORVEL_API_KEY", "kvl-terminal-key-0123");
  write_file(home() / ".claude/settings.json", "{\"theme\": \"dark\"}\n");
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> parts;  // the first one starts the output
    // A text that must not appear. For status it is the word of the piped form, which would mean
    // the terminal was not recognised; for the preview it is the unmasked key.
    std::string absent;
  } cases[] = {
      {{"status"},
       {"\x1b[1mClient", "Configuration file", "Other OpenAI apps", "\x1b[32myes"},  // Codex is installed
       "not-installed"},
      {{"connect", "claude", "--dry-run"},
       {"\x1b[1mmodify ", "\x1b[1m--- ", "\x1b[1m+++ ", "\x1b[36m@@ ", "\x1b[31m-{\"theme\"",
        "\x1b[32m+  \"theme\""},
       "kvl-terminal-key-0123"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::string out = run_on_terminal(c.args);
    // The first part is checked twice, here as the very start of the output and below like the
    // others. In the second case the theme line appears both removed in red and added in green,
    // since the one-line settings are written out again with indentation.
    EXPECT_TRUE(out.starts_with(c.parts.front())) << out;
    for (const auto& part : c.parts) EXPECT_NE(out.find(part), std::string::npos) << part << out;
    EXPECT_EQ(out.find(c.absent), std::string::npos) << out;
  }
  // The only connect above was a dry run, so the settings still hold their original bytes.
  EXPECT_EQ(claude_settings(), "{\"theme\": \"dark\"}\n");
}

// Follows a running watch through one repair. The connect has to come first, because watch keeps
// up an existing connection, and the user's own two lines let the end of the test show that the
// repair kept them.
TEST_F(PeopleCliTest, WatchReconnectsCodexAndEndsCleanlyOnSigterm) {
  const std::string mine = "# mine\nmodel = \"o3\"\n";
  write_file(codex_config_path(), mine);
  auto connected = run_cli({"codex", "connect"}, "", env("kvl-watch-key-0123"));
  ASSERT_EQ(connected.exit_code, 0) << connected.err;

  const pid_t pid = testing::start_watch("kvl-watch-key-0123", home() / "watch.err");
  // Stops here if the start failed: a value of zero or less names no single process, and the pid
  // is later handed to stop_with_sigterm.
  ASSERT_GT(pid, 0);
  // The user (or another program) takes the block out; the next pass puts it back with the key
  // from the environment, since no key is saved. Replaced in one step, as editors save: a pass
  // that read the file half written would rightly keep what it found.
  write_file(codex_config_path().string() + ".edit", mine);
  // The edited copy lies in the same folder, so the rename stays on one file system and replaces
  // the configuration in a single step.
  fs::rename(codex_config_path().string() + ".edit", codex_config_path());
  // Makes sure the block is really gone; otherwise the loop below could succeed on the old
  // connection without any repair.
  ASSERT_FALSE(codex_get_status().connected);
  bool reconnected = false;
  // Polls for up to 100 times 100 ms, about ten seconds, and stops at the first success, so a slow
  // machine gets time without slowing the others down.
  for (int i = 0; i < 100 && !reconnected; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    reconnected = codex_get_status().connected;
  }
  EXPECT_TRUE(reconnected);
  EXPECT_NE(read_file(codex_config_path()).find("kvl-watch-key-0123"), std::string::npos);
  // The repair must add the block to the user's text, not replace the file with an older copy.
  EXPECT_NE(read_file(codex_config_path()).find("# mine\n"), std::string::npos);

  const int status = testing::stop_with_sigterm(pid);
  // A process killed by the signal has no exit code, so this must hold before WEXITSTATUS means
  // anything. It also shows that watch handled SIGTERM and ended by itself.
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// However the key comes (the variable, standard input, the saved key), a key no client could
// read stops every command that takes one before anything is written.
TEST_F(PeopleCliTest, KeysNoClientCouldReadAreRefusedBeforeAnythingIsWritten) {
  const std::string form = "A Korvel API key has no spaces, quotes, backslashes, $ or backquotes: paste it again\n";
  // Each key is tried on each path below, 4 keys times 7 paths, so a key added here is tested
  // against all the commands at once.
  struct Key {
    std::string key;
    std::string err;
  } keys[] = {
      {"hello world", form},
      {"kvl-$(touch pwned)", form},
      {"kvl-it's", form},
      {std::string(1025, 'k'), "A Korvel API key is at most 1024 characters\n"},
  };
  // Where the run finds the key. The loop turns it into the variable, a line on standard input or
  // the key file in the data folder.
  enum class From { Variable, Input, Saved };
  struct Path {
    std::vector<std::string> args;
    From from;
    // Empty for paths that report what is wrong with the key. Only key set fills it in, because it
    // fails for lack of a store whatever the key looks like.
    std::string err{};  // when not the key's own error
  } paths[] = {
      {{"connect", "claude"}, From::Variable},
      {{"connect", "qwen", "--key-stdin"}, From::Input},
      {{"connect", "claude", "--dry-run"}, From::Saved},
      {{"codex", "connect"}, From::Saved},
      {{"codex", "connect", "--dry-run"}, From::Variable},
      {{"codex", "preview"}, From::Variable},
      // Without a store to keep it, the key is not even read.
      {{"key", "set"}, From::Input,
       "The credential store is not available: no Secret Service is running in this session. Use "
       "KORVEL_API_KEY or --key-stdin instead.\n"},
  };
  // With no Secret Service, this older key file is how a saved key can reach the program in these
  // runs.
  const fs::path legacy = data_dir() / "api-key.txt";
  for (const auto& key : keys) {
    for (const auto& path : paths) {
      // The key is shortened to 20 characters so that a failure with the 1025-character key stays
      // readable.
      SCOPED_TRACE(::testing::PrintToString(path.args) + " " + key.key.substr(0, 20));
      if (path.from == From::Saved) write_file(legacy, key.key + "\n");
      auto r = run_cli(path.args, path.from == From::Input ? key.key + "\n" : "",
                       env(path.from == From::Variable ? std::optional(key.key) : std::nullopt));
      // Removed after each run, or the next path could find this key instead of its own. Removing
      // a file that was never written is no error, so no condition is needed.
      fs::remove(legacy);
      // Exit code 1, not the 2 of a missing key: a key was given and then refused.
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, path.err.empty() ? key.err : path.err);
    }
  }
  // Checked once for all the runs together, which works because none of them may write: a folder
  // created by any one of them would still be here.
  EXPECT_FALSE(fs::exists(home() / ".claude"));
  EXPECT_FALSE(fs::exists(home() / ".qwen"));
  EXPECT_FALSE(fs::exists(home() / ".codex"));
  EXPECT_FALSE(fs::exists(connected_flag_path()));
}

// `watch` refuses such a key as it refuses a config it cannot write: said once, then quiet.
TEST_F(PeopleCliTest, WatchSaysOnceThatTheKeyCannotBeUsed) {
  // The flag alone marks Codex as connected and gives watch something to keep. A real connect
  // could not prepare this, as it would need a usable key.
  write_file(connected_flag_path(), "connected");
  const fs::path err_path = home() / "watch.err";
  const pid_t pid = testing::start_watch("hello world", err_path);
  ASSERT_GT(pid, 0);
  // Waits up to about ten seconds for the first refusal to be written, so the quiet period below
  // starts after it.
  for (int i = 0; i < 100 && read_file(err_path).find("cannot keep") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // With a check each second, 2.5 seconds leave room for two more passes, and a refusal repeated
  // on each of them would show up in the file.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  const int status = testing::stop_with_sigterm(pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // Equality rather than a search is what proves that the refusal was said just once.
  EXPECT_EQ(read_file(err_path),
            "watch: keeping Codex connected, checking every 1 second; the key comes from KORVEL_API_KEY\n"
            "watch: cannot keep Codex connected: A Korvel API key has no spaces, quotes, backslashes, $ "
            "or backquotes: paste it again\n");
  EXPECT_FALSE(fs::exists(codex_config_path()));
}

TEST_F(PeopleCliTest, InvokeSaysWhenStandardInputIsNotText) {
  // Two inputs that can reach a program through a pipe but are not usable text. The second gives
  // its length, 14, because the JSON has 13 characters and a string built without a length would
  // stop before the NUL.
  struct Case {
    std::string input;
    std::string error;
  } cases[] = {
      {"{\"lang\":\"\xff\"}", "korvel-connector-cli: standard input is not valid UTF-8\n"},
      {std::string("{\"lang\":\"en\"}\0", 14), "korvel-connector-cli: standard input holds a NUL character\n"},
  };
  for (const auto& c : cases) {
    // The dash makes invoke read its arguments from standard input, which is the path under test.
    auto r = run_cli({"invoke", "set_ui_language", "-"}, c.input, env());
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_TRUE(r.err.starts_with(c.error)) << r.err;
    EXPECT_TRUE(r.err.ends_with("\nRun 'korvel-connector-cli --help' for more.\n")) << r.err;
  }
}

// A home folder and a PATH folder for the program run as another user: CI runs as root, whom
// no file mode stops, so there the program runs as nobody.
class UnprivilegedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = ::geteuid() == 0;
    // Skipping here also skips the test body, but TearDown still runs, with dir_ left empty.
    if (root_ && ::access("/usr/bin/setpriv", X_OK) != 0) {
      GTEST_SKIP() << "running as root without setpriv (util-linux): cannot run as nobody";
    }
    std::string pattern = "/tmp/korvel-unprivileged-XXXXXX";
    // mkdtemp fills in the Xs in place, hence the writable buffer; the folder's real name is known
    // only after the call, so dir_ is set below it.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    // mkdtemp creates the folder for its owner alone. When root made it, nobody could not even
    // pass through it to home or bin.
    fs::permissions(dir_, fs::perms(0755));
    for (const auto& d : {home(), bin()}) fs::create_directories(d);
  }
  void TearDown() override {
    // dir_ stays empty when SetUp skipped or could not create the folder, and then there is
    // nothing to remove.
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  fs::path dir() const { return dir_; }
  fs::path home() const { return dir_ / "home"; }
  fs::path bin() const { return dir_ / "bin"; }
  // Puts an executable sh script on the program's PATH. That PATH holds nothing but bin(), so a
  // body must call other tools by their full path, as the fake npm does with /bin/mkdir.
  void script(const std::string& name, const std::string& body) {
    write_file(bin() / name, "#!/bin/sh\n" + body + "\n");
    fs::permissions(bin() / name, fs::perms(0755));
  }
  // The program with `args`, as nobody when running as root; nullopt when nobody cannot run it.
  std::optional<testing::ProcessResult> run(const std::vector<std::string>& args, const std::string& input = {}) {
    std::vector<std::string> argv;
    // Done before each run, not once in SetUp, because the tests create files as root in between.
    // Changing the owner leaves the mode bits that a test has set in force.
    if (root_) {
      // Everything below home is nobody's, as a user's home folder is theirs.
      for (const auto& entry : fs::recursive_directory_iterator(home())) {
        // lchown changes a link itself and not the file it points to. The number has to mean the
        // same account as the names given to setpriv below.
        EXPECT_EQ(::lchown(entry.path().c_str(), 65534, 65534), 0) << entry.path();
      }
      // The iterator visits what is inside home but not home itself, so the folder needs its own
      // call.
      EXPECT_EQ(::chown(home().c_str(), 65534, 65534), 0);
      argv = {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
    }
    // env -i drops the inherited environment, so neither a KORVEL_API_KEY nor a keyring of the
    // person running the tests gets in. A test that needs a key has to send it through standard
    // input.
    for (const std::string& a : {std::string("/usr/bin/env"), std::string("-i"), "HOME=" + home().string(),
                                 "PATH=" + bin().string(), kNoKeyring.first + "=" + *kNoKeyring.second,
                                 std::string(KORVEL_CLI_PATH)}) {
      argv.push_back(a);
    }
    argv.insert(argv.end(), args.begin(), args.end());
    auto r = testing::run_process(argv, input);
    // Permission denied alone is not enough, because some tests expect just that error about a
    // client's file. Only together with the program's own path does it mean that nobody could not
    // start the program, for example when the build lies in a private folder.
    if (root_ && r.err.find("Permission denied") != std::string::npos &&
        r.err.find(KORVEL_CLI_PATH) != std::string::npos) {
      return std::nullopt;
    }
    return r;
  }

 private:
  bool root_ = false;
  // Empty until mkdtemp has succeeded; TearDown relies on that.
  fs::path dir_;
};

// npm's global prefix belongs to root, as Debian's /usr/local does: a normal user's install goes
// to ~/.local.
TEST_F(UnprivilegedTest, InstallGoesToTheUserPrefixWhenTheGlobalOneIsNotWritable) {
  const fs::path global = dir() / "global";
  fs::create_directories(global);
  // Without write permission the folder stops a normal user who owns it. In a run as root it stays
  // root's, because it lies outside home and run() does not hand it over.
  fs::permissions(global, fs::perms(0555));
  // npm as it behaves with a prefix this user cannot write.
  script("npm",
         "echo \"$*\" >> \"$HOME/npm.log\"\n"
         "if [ \"$1\" = prefix ]; then echo '" + global.string() + "'; exit 0; fi\n"
         "case \"$*\" in\n"
         "  *--prefix*) /bin/mkdir -p \"$HOME/.local/bin\"\n"
         "    printf '#!/bin/sh\\necho 2.0\\n' > \"$HOME/.local/bin/claude\"\n"
         "    /bin/chmod 755 \"$HOME/.local/bin/claude\"; echo 'added 3 packages';;\n"
         "  *) echo 'npm error code EACCES' >&2; exit 243;;\n"
         "esac");
  auto r = run({"install", "claude"});
  // The skip ends the test here, so r is not read without a value below.
  if (!r) GTEST_SKIP() << "nobody cannot run " << KORVEL_CLI_PATH;
  ASSERT_EQ(r->exit_code, 0) << r->err;
  const std::string user_bin = (home() / ".local/bin").string();
  EXPECT_EQ(r->out, "added 3 packages\nClaude Code is in " + user_bin + ". " + user_bin +
                        " is not on the PATH yet; a new login puts it there (~/.profile adds it "
                        "when it exists).\n");
  // The log shows the order of the calls: first the question for the global prefix, then one
  // install with the user's prefix. A try at the global prefix would have added a line of its own.
  EXPECT_EQ(read_file(home() / "npm.log"),
            "prefix -g\ninstall -g --prefix " + (home() / ".local").string() +
                " @anthropic-ai/claude-code --allow-scripts=@anthropic-ai/claude-code\n");
}

// Qwen Code's key goes to a .env that its owner cannot read: nothing of Qwen's is written, and
// the connector keeps no copy either.
TEST_F(UnprivilegedTest, ConnectWritesNothingWhenOneFileCannotBeRead) {
  const fs::path env = home() / ".qwen/.env", settings = home() / ".qwen/settings.json";
  write_file(env, "OTHER=1\n");
  // With no permission bits even the owner is refused, but root is not, which is why this case
  // needs the run as nobody.
  fs::permissions(env, fs::perms::none);
  auto r = run({"connect", "qwen", "--key-stdin"}, "kvl-key\n");
  if (!r) GTEST_SKIP() << "nobody cannot run " << KORVEL_CLI_PATH;
  EXPECT_EQ(r->exit_code, 1) << r->out;
  EXPECT_NE(r->err.find("Permission denied"), std::string::npos) << r->err;
  // The settings file could have been written, so its absence shows that the unreadable .env
  // stopped the whole connect and not just its own part.
  EXPECT_FALSE(fs::exists(settings));
  EXPECT_FALSE(fs::exists(home() / ".tolvarine/tool-backups/qwen"));
}

// A client folder its owner cannot write: the error names the file and what to look at, and
// the failed connect leaves no version behind.
TEST_F(UnprivilegedTest, AFolderThatCannotBeWrittenSaysWhoToAsk) {
  // Each case has a folder of its own, so the order does not matter and one failure cannot prepare
  // the next.
  struct Case {
    std::vector<std::string> args;
    fs::path folder;
    std::string id;
  } cases[] = {
      {{"connect", "claude", "--key-stdin"}, home() / ".claude", "claude"},
      {{"connect", "qwen", "--key-stdin"}, home() / ".qwen", "qwen"},
      {{"codex", "connect", "--key-stdin"}, home() / ".codex", "codex"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    fs::create_directories(c.folder);
    // The folder exists and can be read, so the program gets as far as writing and fails there.
    fs::permissions(c.folder, fs::perms(0555));
    auto r = run(c.args, "kvl-key\n");
    if (!r) GTEST_SKIP() << "nobody cannot run " << KORVEL_CLI_PATH;
    EXPECT_EQ(r->exit_code, 1) << r->out;
    EXPECT_EQ(r->out, "");
    // The slash after the folder shows that the message names a file in it and not just the
    // folder.
    EXPECT_TRUE(r->err.starts_with("Cannot write " + c.folder.string() + "/")) << r->err;
    EXPECT_TRUE(r->err.ends_with(": Permission denied. Check who owns the folder (ls -ld " +
                                 c.folder.string() + ").\n"))
        << r->err;
    // One newline, the one at the end: the whole explanation stays on a single line.
    EXPECT_EQ(std::count(r->err.begin(), r->err.end(), '\n'), 1) << r->err;
    // A version recorded before the failed write would appear here, so an empty list shows that
    // the failure left no trace in the history.
    auto history = run({"history", c.id, "--json"});
    ASSERT_TRUE(history);
    EXPECT_EQ(history->out, "[]\n") << history->err;
  }
}

#endif  // KORVEL_POSIX_TESTS

// These tests stand outside KORVEL_POSIX_TESTS and use no shell scripts, so they are also built
// where the tests above are left out. Here a key can really be saved.
class KeyringCliTest : public testing::KeyringTest {};

TEST_F(KeyringCliTest, KeySetShowForgetAndConnectWithTheSavedKey) {
  // Takes the variable away explicitly, since one set on the developer's machine would win over
  // the saved key and hide it.
  const Env no_variable{{"KORVEL_API_KEY", std::nullopt}};
  // The spaces around the key and the newline must be trimmed before it is saved; the connect
  // below finds the bare key.
  auto set = run_cli({"key", "set"}, "  kvl-saved-key-4321\n", no_variable);
  EXPECT_EQ(set.exit_code, 0) << set.err;
  EXPECT_EQ(set.out, "Key saved: kvl-\xE2\x80\xA6" "4321\n");
  auto shown = run_cli({"key", "show"}, "", no_variable);
  EXPECT_EQ(shown.exit_code, 0);
  EXPECT_EQ(shown.out, "kvl-\xE2\x80\xA6" "4321\n");

  auto connected = run_cli({"connect", "claude"}, "", no_variable);
  ASSERT_EQ(connected.exit_code, 0) << connected.err;
  // The client's file needs the full key, unlike the masked form that the commands print.
  EXPECT_NE(read_file(home() / ".claude/settings.json").find("kvl-saved-key-4321"),
            std::string::npos);
  // The variable wins over the saved key.
  auto from_env = run_cli({"connect", "claude"}, "", {{"KORVEL_API_KEY", "kvl-env-wins"}});
  ASSERT_EQ(from_env.exit_code, 0) << from_env.err;
  // The saved key is still there at this point, so finding the other one shows which source comes
  // first.
  EXPECT_NE(read_file(home() / ".claude/settings.json").find("kvl-env-wins"), std::string::npos);

  auto forgotten = run_cli({"key", "forget"}, "", no_variable);
  EXPECT_EQ(forgotten.exit_code, 0);
  EXPECT_EQ(forgotten.out, "Key forgotten\n");
  auto gone = run_cli({"key", "show"}, "", no_variable);
  // Having no saved key is an answer and not an error, so show still exits with 0.
  EXPECT_EQ(gone.exit_code, 0);
  EXPECT_EQ(gone.out, "No saved key\n");
  auto empty = run_cli({"key", "set"}, "\n", no_variable);
  EXPECT_EQ(empty.exit_code, 2);
  // The refused empty input must not have been saved as an empty key.
  EXPECT_EQ(run_cli({"key", "show"}, "", no_variable).out, "No saved key\n");
}

// Neither the window's remember nor `key set` saves a key no client could read.
TEST_F(KeyringCliTest, KeysNoClientCouldReadAreNeverSaved) {
  const Env no_variable{{"KORVEL_API_KEY", std::nullopt}};
  struct Case {
    std::string key;
    std::string err;
  } cases[] = {
      {"hello world", "A Korvel API key has no spaces, quotes, backslashes, $ or backquotes: paste it again\n"},
      {"kvl-`id`", "A Korvel API key has no spaces, quotes, backslashes, $ or backquotes: paste it again\n"},
      {std::string(1025, 'k'), "A Korvel API key is at most 1024 characters\n"},
      {"kvl\x01-x", "Korvel API key contains a control character\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key.substr(0, 20));
    // dump() escapes the control character, so the input is valid JSON and the key itself is what
    // gets judged.
    auto remembered = run_cli({"invoke", "remember_korvel_api_key", "-"},
                              nlohmann::json{{"apiKey", c.key}}.dump(), no_variable);
    // This command succeeds and answers null even though it does not keep the key, so the result
    // tells nothing about the refusal. The key show at the end of the loop is what proves it.
    EXPECT_EQ(remembered.exit_code, 0) << remembered.err;
    EXPECT_EQ(remembered.out, "null\n");
    auto set = run_cli({"key", "set"}, c.key + "\n", no_variable);
    EXPECT_EQ(set.exit_code, 1);
    EXPECT_EQ(set.err, c.err);
    // Asked after both attempts, so a key kept by either of them would show here.
    EXPECT_EQ(run_cli({"key", "show"}, "", no_variable).out, "No saved key\n");
  }
}

// With a keyring to move it into, only a real action moves the legacy key file.
TEST_F(KeyringCliTest, DryRunsLeaveALegacyKeyFileWhereItIs) {
  const Env no_variable{{"KORVEL_API_KEY", std::nullopt}};
  const fs::path legacy = data_dir() / "api-key.txt";
  write_file(legacy, "kvl-legacy-key-4321\n");
  const std::vector<std::string> dry_runs[] = {
      {"connect", "claude", "--dry-run"}, {"codex", "connect", "--dry-run"}, {"codex", "preview"}};
  for (const auto& args : dry_runs) {
    SCOPED_TRACE(::testing::PrintToString(args));
    auto r = run_cli(args, "", no_variable);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The masked end 4321 proves that the dry run did find and use the legacy key, and not the
    // placeholder.
    EXPECT_NE(r.out.find("kvl-\xE2\x80\xA6" "4321"), std::string::npos) << r.out;
    EXPECT_EQ(read_file(legacy), "kvl-legacy-key-4321\n");
  }
  ASSERT_EQ(run_cli({"connect", "claude"}, "", no_variable).exit_code, 0);
  // The real connect comes last because it removes the file that the dry runs above depend on.
  EXPECT_FALSE(fs::exists(legacy));
}

}  // namespace
}  // namespace korvel
