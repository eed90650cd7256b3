// The command-line program as several users of one home folder would run it: killed at any
// instant, and many at once. Every file is always old or new, the first states stay intact,
// and restore still gives back the original.
// POSIX only: kill -9 at any instant, and processes started through sh.
#if KORVEL_POSIX_TESTS
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "clients/claude.hpp"
#include "clients/codex/codex_paths.hpp"
#include "clients/codex/config_block.hpp"
#include "clients/kilo.hpp"
#include "formats/lenient_json.hpp"
#include "clients/tool_files.hpp"
#include "store/data_files.hpp"
#include "support/test_home.hpp"

extern char** environ;

namespace korvel {
namespace {

using testing::list_names;
using testing::read_file;
using testing::write_file;

const std::string kClaudeOriginal = "{ \"theme\": \"dark\" } // mine\n";
const std::string kKiloOriginal = "{ \"provider\": {}, }\n";
const std::string kCodexOriginal = "# mine\nmodel = \"o3\"\n[profiles.fast]\nmodel = \"o4\"\n";

class ProcessesTest : public testing::TempHomeTest {
 protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    bus_.emplace("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/korvel-test-bus");
    write_file(claude_settings_path(), kClaudeOriginal);
    write_file(kilo_config_path(), kKiloOriginal);
    write_file(codex_config_path(), kCodexOriginal);
  }
  void TearDown() override {
    bus_.reset();
    TempHomeTest::TearDown();
  }

  // Every managed file is a complete old or new state; every first state is the original.
  void expect_whole_files() {
    for (const auto& path : {claude_settings_path(), kilo_config_path(), kilo_model_state_path()}) {
      if (!fs::exists(path)) continue;
      EXPECT_TRUE(read_lenient_json(path)) << path << " is torn";
    }
    std::string codex = read_file(codex_config_path());
    if (codex != kCodexOriginal) {
      EXPECT_TRUE(codex.starts_with(std::string(kCodexStartMarker))) << codex;
      EXPECT_TRUE(codex.ends_with(std::string(kCodexEndMarker) + "\n")) << codex;
    }
    for (auto [path, original] : {std::pair{pristine_path("claude", "settings"), kClaudeOriginal},
                                  std::pair{pristine_path("kilo", "config"), kKiloOriginal},
                                  std::pair{codex_pristine_path(), kCodexOriginal}}) {
      if (fs::exists(path)) {
        EXPECT_EQ(read_file(path), original) << path;
      }
    }
  }

  // Working files of ours anywhere the connector writes.
  std::vector<std::string> working_files() {
    std::vector<std::string> found;
    for (const auto& dir : {claude_settings_path().parent_path(), kilo_config_path().parent_path(),
                            kilo_model_state_path().parent_path(), codex_config_path().parent_path(),
                            data_dir(), codex_backup_dir(), tool_backup_dir("claude"),
                            tool_backup_dir("kilo")}) {
      if (!fs::exists(dir)) continue;
      for (const auto& name : list_names(dir)) {
        if (name.find(".korvel.") != std::string::npos || name.find(".tmp-") != std::string::npos ||
            name.find(".part-") != std::string::npos) {
          found.push_back((dir / name).string());
        }
      }
    }
    return found;
  }

  std::vector<std::string> cli(const std::string& name, const std::string& args) {
    return {KORVEL_CLI_PATH, "invoke", name, args};
  }

 private:
  std::optional<testing::ScopedEnv> bus_;
};

pid_t spawn(const std::vector<std::string>& argv) {
  std::vector<char*> raw;
  for (const auto& a : argv) raw.push_back(const_cast<char*>(a.c_str()));
  raw.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  posix_spawn(&pid, raw[0], &actions, nullptr, raw.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

TEST_F(ProcessesTest, KilledAtAnyInstantEveryFileIsOldOrNew) {
  const std::vector<std::vector<std::string>> commands = {
      cli("connector_configure_tool", R"({"tool":"claude","apiKey":"kvl-crash","model":"m1"})"),
      cli("connector_configure_tool", R"({"tool":"kilo","apiKey":"kvl-crash","model":"m2"})"),
      cli("connector_restore_tool", R"({"tool":"claude"})"),
      cli("connector_restore_tool", R"({"tool":"kilo"})"),
      cli("codex_connect", R"({"apiKey":"kvl-crash","model":"m3"})"),
      cli("codex_disconnect", "{}"),
  };
  std::mt19937 random(20261215);
  const auto stop = std::chrono::steady_clock::now() + std::chrono::seconds(25);
  int kills = 0;
  for (int round = 0; round < 300 && std::chrono::steady_clock::now() < stop; ++round) {
    const auto& command = commands[random() % commands.size()];
    pid_t pid = spawn(command);
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 12000));
    if (::kill(pid, SIGKILL) == 0) ++kills;
    int status = 0;
    ::waitpid(pid, &status, 0);
    expect_whole_files();
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_GT(kills, 50);

  // Whatever was interrupted, a complete run of each undo gives the original back, and the
  // next writes leave no working file of the dead processes behind.
  for (const auto& args : {cli("connector_restore_tool", R"({"tool":"claude"})"),
                           cli("connector_restore_tool", R"({"tool":"kilo"})"),
                           cli("codex_disconnect", "{}")}) {
    auto r = testing::run_process(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
  }
  EXPECT_EQ(read_file(claude_settings_path()), kClaudeOriginal);
  EXPECT_EQ(read_file(kilo_config_path()), kKiloOriginal);
  EXPECT_FALSE(fs::exists(kilo_model_state_path()));
  EXPECT_EQ(read_file(codex_config_path()), kCodexOriginal);
  for (const auto& args : {cli("connector_configure_tool", R"({"tool":"claude","apiKey":"kvl-k","model":"m"})"),
                           cli("connector_configure_tool", R"({"tool":"kilo","apiKey":"kvl-k","model":"m"})"),
                           cli("codex_connect", R"({"apiKey":"kvl-k"})")}) {
    auto r = testing::run_process(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
  }
  EXPECT_EQ(working_files(), std::vector<std::string>{});
}

TEST_F(ProcessesTest, ManyAtOnceStayConsistent) {
  // Six programs, each configuring Kilo Code with its own model and connecting Codex, two of
  // them disconnecting in between.
  const int workers = 6, rounds = 12;
  std::string script = "cli=" KORVEL_CLI_PATH "\n";
  for (int w = 0; w < workers; ++w) {
    std::string model = "model-" + std::to_string(w);
    script += "(for i in $(seq " + std::to_string(rounds) + "); do\n"
              "  \"$cli\" invoke connector_configure_tool '{\"tool\":\"kilo\",\"apiKey\":\"kvl-" + model +
              "\",\"model\":\"" + model + "\"}' >/dev/null || echo kilo\n"
              "  \"$cli\" invoke codex_connect '{\"apiKey\":\"kvl-" + model + "\",\"model\":\"" + model +
              "\"}' >/dev/null || echo connect\n" +
              (w < 2 ? "  \"$cli\" invoke codex_disconnect '{}' >/dev/null || echo disconnect\n" : "") +
              "done) &\n";
  }
  script += "wait\n";
  auto r = testing::run_process({"/bin/sh", "-c", script});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "") << "every command succeeded";
  EXPECT_EQ(r.err, "");

  expect_whole_files();
  // Both Kilo files name the same model: one configure's pair, never a mix.
  auto config = read_lenient_json(kilo_config_path());
  auto state = read_lenient_json(kilo_model_state_path());
  ASSERT_TRUE(config && state);
  const std::string model = (*state)["model"]["code"]["modelID"];
  EXPECT_EQ((*config)["model"], "korvel/" + model);
  EXPECT_EQ((*config)["provider"]["korvel"]["options"]["apiKey"], "kvl-" + model);
  // Codex holds at most one pair of blocks, and the flag says what the file says.
  std::string codex = read_file(codex_config_path());
  std::size_t markers = 0;
  for (auto at = codex.find(kCodexStartMarker); at != std::string::npos;
       at = codex.find(kCodexStartMarker, at + 1)) {
    ++markers;
  }
  EXPECT_TRUE(markers == 0 || markers == 2) << codex;
  EXPECT_EQ(fs::exists(connected_flag_path()), markers == 2);
  EXPECT_EQ(working_files(), std::vector<std::string>{});
}

}  // namespace
}  // namespace korvel
#endif  // KORVEL_POSIX_TESTS
