// The key as people give it: typed at a terminal, kept in the credential store (or not, when no
// store runs), and what `watch` tells while it keeps Codex connected.
#if KORVEL_POSIX_TESTS
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "actions/codex.hpp"
#include "clients/codex/codex_paths.hpp"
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

using testing::OnTerminal;

class KeyPromptTest : public testing::FakeProgramsTest {};

TEST_F(KeyPromptTest, TypedKeyIsNotShownAndOnlyItsLineIsRead) {
  struct Case {
    std::vector<std::string> args;
    std::string done;
  } cases[] = {
      {{"connect", "claude", "--key-stdin"}, "Claude Code configured"},
      {{"codex", "connect", "--key-stdin"}, "Codex connected"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    OnTerminal program(c.args);
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.read_until("Korvel API key: ")) << program.out();
    EXPECT_FALSE(program.echoing());
    // Two lines at once: the program takes the first and ends without waiting for the end.
    program.type("kvl-typed-key-0123\nkvl-next-line-4567\n");
    ASSERT_TRUE(program.read_until(c.done)) << program.out();
    const int status = program.wait();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << program.out();
    EXPECT_EQ(program.out().find("kvl-typed"), std::string::npos) << program.out();
    EXPECT_EQ(program.out().find("kvl-next"), std::string::npos) << program.out();
    EXPECT_TRUE(program.echoing()) << "echo is back";
  }
  const std::string claude = read_file(home() / ".claude/settings.json");
  EXPECT_NE(claude.find("\"ANTHROPIC_AUTH_TOKEN\": \"kvl-typed-key-0123\""), std::string::npos);
  EXPECT_EQ(claude.find("kvl-next-line"), std::string::npos);
  EXPECT_NE(read_file(codex_config_path()).find("\"kvl-typed-key-0123\""), std::string::npos);
}

TEST_F(KeyPromptTest, AnInterruptPutsEchoBack) {
  for (int signal_number : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal_number);
    OnTerminal program({"connect", "claude", "--key-stdin"});
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.read_until("Korvel API key: ")) << program.out();
    EXPECT_FALSE(program.echoing());
    program.type("kvl-half");
    ::kill(program.pid(), signal_number);
    const int status = program.wait();
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), signal_number);
    EXPECT_TRUE(program.echoing());
  }
}

// Without a store the key commands say so; they never claim a key was saved, shown or removed.
TEST_F(KeyPromptTest, KeyCommandsSayWhenNoCredentialStoreRuns) {
  const std::string refusal =
      "The credential store is not available: no Secret Service is running in this session. Use "
      "KORVEL_API_KEY or --key-stdin instead.\n";
  const fs::path empty_runtime = home() / "runtime";
  fs::create_directories(empty_runtime);
  const Env sessions[] = {
      {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"}},
      // No bus named, none in the runtime folder, and no X11 to start one with.
      {{"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
       {"DISPLAY", std::nullopt},
       {"XDG_RUNTIME_DIR", empty_runtime.string()}},
  };
  const std::vector<std::string> commands[] = {{"key", "set"}, {"key", "show"}, {"key", "forget"}};
  for (const auto& session : sessions) {
    for (const auto& args : commands) {
      SCOPED_TRACE(::testing::PrintToString(args));
      auto r = run_cli(args, "kvl-unsaved-key-0123\n", session);
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(r.err, refusal);
      EXPECT_EQ(r.out, "");
    }
  }
  // On a terminal too the store is asked first: nobody types a key that cannot be kept.
  OnTerminal typed({"key", "set"});
  ASSERT_TRUE(typed.started());
  const int status = typed.wait();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(typed.out().find("Korvel API key: "), std::string::npos) << typed.out();
  EXPECT_NE(typed.out().find(refusal.substr(0, refusal.size() - 1)), std::string::npos) << typed.out();

  // A key still in the old file is saved all the same.
  write_file(data_dir() / "api-key.txt", "kvl-legacy-key-4321\n");
  auto shown = run_cli({"key", "show"}, "", sessions[0]);
  EXPECT_EQ(shown.exit_code, 0) << shown.err;
  EXPECT_EQ(shown.out, "kvl-\xE2\x80\xA6" "4321\n");
}

TEST_F(KeyPromptTest, WatchTellsRepairsAndEachFailureOnce) {
  const std::string key = "kvl-watch-key-0123";
  ASSERT_TRUE(codex_connect("https://korvel.ai/v1", "gpt-5-5", key));
  const fs::path err_path = home() / "watch.err";
  const pid_t pid = testing::start_watch(key, err_path);
  ASSERT_GT(pid, 0);
  auto wait_for = [&](const std::string& text) {
    for (int i = 0; i < 300; ++i) {
      if (read_file(err_path).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  };
  // Codex rewrote its file without our block: the next pass puts it back.
  write_file(codex_config_path(), "model = \"o3\"\n");
  EXPECT_TRUE(wait_for("connected it again"));
  // Then a file TOML cannot read, without our block: told once, however many passes follow.
  const std::string broken = "model = \"o3\"\n[profiles\n";
  write_file(codex_config_path(), broken);
  EXPECT_TRUE(wait_for("cannot keep Codex connected"));
  std::this_thread::sleep_for(std::chrono::milliseconds(3500));
  const int status = testing::stop_with_sigterm(pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  const std::string path = codex_config_path().string();
  EXPECT_EQ(read_file(err_path),
            "watch: keeping Codex connected, checking every 1 second; the key comes from "
            "KORVEL_API_KEY\n"
            "watch: Codex was disconnected; connected it again in " + path + "\n"
            "watch: cannot keep Codex connected: Refusing to replace invalid config " + path +
                ": Error while parsing table header: expected ']', saw '\\n' at line 2 column 10\n");
  EXPECT_EQ(read_file(codex_config_path()), broken);
}

#endif  // KORVEL_POSIX_TESTS

// The window's own pair: remember after a connect, forget on request.
class KeyringKeyCommandsTest : public testing::KeyringTest {};

TEST_F(KeyringKeyCommandsTest, RememberAndForgetTheKeyForTheWindow) {
  const Env no_variable{{"KORVEL_API_KEY", std::nullopt}};
  auto remembered = run_cli({"invoke", "remember_korvel_api_key", "-"},
                            R"({"apiKey": " kvl-window-key-4321 "})", no_variable);
  ASSERT_EQ(remembered.exit_code, 0) << remembered.err;
  EXPECT_EQ(remembered.out, "null\n");
  EXPECT_EQ(run_cli({"key", "show"}, "", no_variable).out, "kvl-\xE2\x80\xA6" "4321\n");
  EXPECT_EQ(run_cli({"invoke", "saved_korvel_api_key"}, "", no_variable).out,
            "\"kvl-window-key-4321\"\n");

  auto forgotten = run_cli({"invoke", "forget_korvel_api_key"}, "", no_variable);
  ASSERT_EQ(forgotten.exit_code, 0) << forgotten.err;
  EXPECT_EQ(forgotten.out, "null\n");
  auto shown = run_cli({"key", "show"}, "", no_variable);
  EXPECT_EQ(shown.exit_code, 0);
  EXPECT_EQ(shown.out, "No saved key\n");
  auto again = run_cli({"key", "forget"}, "", no_variable);
  EXPECT_EQ(again.exit_code, 0);
  EXPECT_EQ(again.out, "No saved key\n");
}

}  // namespace
}  // namespace korvel
