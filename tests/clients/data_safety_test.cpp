// What the connector promises about the user's files beyond a plain write: nothing the user
// wrote since is lost on restore, shared files keep everyone else's changes, links stay links,
// keys stay private, and dead processes leave nothing behind for long.
#include <sys/stat.h>

#include <functional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/constants.hpp"
#include "clients/claude.hpp"
#include "actions/codex.hpp"
#include "clients/codex/codex_paths.hpp"
#include "actions/codex_watchdog.hpp"
#include "actions/configure.hpp"
#include "actions/history.hpp"
#include "actions/restore.hpp"
#include "clients/registry.hpp"
#include "clients/roo.hpp"
#include "clients/terminal_clients.hpp"
#include "clients/tool_files.hpp"
#include "clients/vscode.hpp"
#include "platform/environment.hpp"
#include "platform/files.hpp"
#include "store/data_files.hpp"
#include "store/preferences.hpp"
#include "support/test_home.hpp"

namespace korvel {
namespace {

using testing::file_mode;
using testing::list_names;
using testing::read_file;
using testing::ScopedEnv;
using testing::write_file;

// Fixture with a temporary home and a session bus address that leads nowhere, so code that asks
// D-Bus cannot reach the real desktop session.
class DataSafetyTest : public testing::TempHomeTest {
 protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    bus_.emplace("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/korvel-test-bus");
  }
  void TearDown() override {
    bus_.reset();
    TempHomeTest::TearDown();
  }
  // Returns the contents of the matching files, not their names, which tests need not know.
  // Sorting removes any dependence on directory order, and equal contents stay as separate items,
  // so a test can count copies.
  std::vector<std::string> backups_of(const fs::path& dir, const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& name : list_names(dir)) {
      if (name.starts_with(prefix)) out.push_back(read_file(dir / name));
    }
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  // Optional so that it can start after the base SetUp and end before the base TearDown; a plain
  // member would live from construction to destruction of the fixture.
  std::optional<ScopedEnv> bus_;
};

// Restore returns to the bytes from before the first connect, {"theme": "dark"}. That alone would
// lose the user's later edit, so the edit must turn up among the backups.
TEST_F(DataSafetyTest, RestoreKeepsWhatTheUserWroteSinceAsABackup) {
  write_file(claude_settings_path(), R"({"theme": "dark"})");
  ASSERT_TRUE(configure_tool("claude", "kvl-key", "m"));
  const std::string edited = R"({"theme": "light", "model": "mine"})";
  write_file(claude_settings_path(), edited);
  ASSERT_TRUE(restore_tool("claude"));
  EXPECT_EQ(read_file(claude_settings_path()), R"({"theme": "dark"})");
  // The prefix leaves out the pristine copy, whose name begins with settings.pristine, so only
  // ordinary backups can satisfy the search.
  auto kept = backups_of(tool_backup_dir("claude"), "settings.backup-");
  EXPECT_NE(std::find(kept.begin(), kept.end(), edited), kept.end()) << "the user's edit is kept";

  // Restoring again finds the file as it puts it back: no new backup.
  const auto count = list_names(tool_backup_dir("claude")).size();
  ASSERT_TRUE(restore_tool("claude"));
  EXPECT_EQ(list_names(tool_backup_dir("claude")).size(), count);
}

TEST_F(DataSafetyTest, IdenticalBackupsAreTakenOnce) {
  write_file(claude_settings_path(), "{}");
  const ReversibleFile settings(claude_settings_path(), tool_file_policy("claude", "settings"));
  auto first = settings.take_backup();
  auto second = settings.take_backup();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, *second);
  write_file(claude_settings_path(), R"({"a": 1})");
  auto third = settings.take_backup();
  ASSERT_TRUE(third);
  EXPECT_NE(*third, *first);
  // Three calls but two distinct contents, {} and {"a": 1}, so two files.
  EXPECT_EQ(list_names(tool_backup_dir("claude")).size(), 2u);
}

// VS Code's settings.json belongs to every extension and to the user; restoring Roo Code puts
// back only the member the connector set, in the file's own text, unless nothing else changed.
TEST_F(DataSafetyTest, SharedVsCodeSettingsKeepEveryoneElsesChanges) {
  const std::string key = "roo-cline.autoImportSettingsPath";
  // Each row goes from first, through configure and the user's later text, to expected after
  // restore. In the third row {"a": 1} gains the member, the user writes "a": 2 beside it, and
  // restore removes just the member, giving {"a": 2}. The "x" shows that the member is taken back
  // even when its value is no longer the one that was set.
  struct Case {
    const char* what;
    std::optional<std::string> first;  // nullopt: no settings.json at first
    std::optional<std::string> later;  // what the user makes of it after configure (nullopt: leave)
    std::optional<std::string> expected;  // nullopt: the file is gone
    // True only where the user's later text must be found among the backups; copies of other
    // contents are not looked at.
    bool keeps_a_backup;
  } cases[] = {
      {"untouched since: first bytes back", std::string("{ // mine\n \"a\": 1 }"), std::nullopt,
       std::string("{ // mine\n \"a\": 1 }"), false},
      {"untouched, no file at first: deleted", std::nullopt, std::nullopt, std::nullopt, false},
      {"user changed another member: only ours goes", std::string(R"({"a": 1})"),
       std::string(R"({"a": 2, ")" + key + R"(": "x"})"), std::string(R"({"a": 2})"), true},
      {"our member had a value at first: it comes back",
       std::string(R"({")" + key + R"(": "old"})"),
       std::string(R"({"b": true, ")" + key + R"(": "x"})"),
       std::string(R"({"b": true, ")" + key + R"(": "old"})"), true},
      {"no file at first, user added a member", std::nullopt,
       std::string(R"({"b": true, ")" + key + R"(": "x"})"), std::string(R"({"b": true})"), true},
      {"no longer parses: kept aside, first bytes back", std::string(R"({"a": 1})"),
       std::string("{ broken"), std::string(R"({"a": 1})"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the earlier row's settings, backups and first state, since restore would otherwise
    // return to the wrong first bytes.
    fs::remove_all(home());
    fs::create_directories(home());
    if (c.first) write_file(vscode_settings_path(), *c.first);
    ASSERT_TRUE(configure_tool("roo", "kvl-key", "m"));
    if (c.later) write_file(vscode_settings_path(), *c.later);
    auto restored = restore_tool("roo");
    ASSERT_TRUE(restored) << restored.error().message;
    if (c.expected) {
      EXPECT_EQ(read_file(vscode_settings_path()), *c.expected);
    } else {
      EXPECT_FALSE(fs::exists(vscode_settings_path()));
    }
    auto kept = backups_of(tool_backup_dir("roo"), "vscode-settings.backup-");
    bool later_kept = c.later && std::find(kept.begin(), kept.end(), *c.later) != kept.end();
    EXPECT_EQ(later_kept, c.keeps_a_backup);
  }
}

// There is no config.toml at the start, so disconnect has none to put back, yet the patched model
// cache must still be returned.
TEST_F(DataSafetyTest, DisconnectPutsTheModelCacheBackWhenThereWasNoConfig) {
  const std::string cache = R"({"models": [{"slug": "o3"}]})";
  write_file(codex_models_cache_path(), cache);
  ASSERT_TRUE(codex_connect("https://korvel.ai/v1", "gpt-5-5", "kvl-key"));
  // Makes sure that connect did patch the cache; otherwise the equality after disconnect would
  // prove nothing.
  ASSERT_NE(read_file(codex_models_cache_path()), cache);
  auto restored = codex_disconnect();
  ASSERT_TRUE(restored);
  EXPECT_EQ(*restored, codex_pristine_marker_path().string());
  EXPECT_EQ(read_file(codex_models_cache_path()), cache);
  // The patched cache it replaced is kept.
  EXPECT_EQ(backups_of(codex_backup_dir(), "models_cache.json.tolvarine-backup-").size(), 1u);
}

TEST_F(DataSafetyTest, FilesThatReceiveTheKeyLoseGroupAndOtherBits) {
  write_file(claude_settings_path(), "{}");
  write_file(vscode_settings_path(), "{}");
  // Group and other read bits are set by hand, so the 0600 below has to come from the connect and
  // not from how the file was created.
  fs::permissions(claude_settings_path(), fs::perms(0644));
  fs::permissions(vscode_settings_path(), fs::perms(0644));
  ASSERT_TRUE(configure_tool("claude", "kvl-key", "m"));
  ASSERT_TRUE(configure_tool("roo", "kvl-key", "m"));
  EXPECT_MODE(claude_settings_path(), 0600u);
  // For Roo Code the key goes into this import file, not into VS Code's settings, so this file and
  // its folder are the ones closed to others.
  EXPECT_MODE(roo_import_path(), 0600u);
  EXPECT_MODE(vscode_settings_path(), 0644u) << "no key in it";
  EXPECT_MODE(roo_import_path().parent_path(), 0700u);
}

#if KORVEL_POSIX_TESTS
// Download tools, editors and the clients themselves write names like these beside the files the
// connector manages; only the connector's own marked names may go.
TEST_F(DataSafetyTest, LeftoversPassRemovesOnlyTheConnectorsMarkedFiles) {
  const std::string pid = "99999";
  const fs::path claude_dir = claude_settings_path().parent_path();
  // Claude's settings will be a link to this file. Working files are made beside the real target
  // and named after it, so the leftovers below are .my-claude.json.* in the home folder and not
  // .settings.json.* beside the link.
  const fs::path linked = home() / "my-claude.json";
  const fs::path opencode_dir = config_home() / "opencode";
  const fs::path codex_dir = codex_config_path().parent_path();
  // Each name misses at least one condition for removal. The config.toml.tmp-4242 in Codex's
  // folder is built on a managed file's name but has no .korvel mark; .auth.json.korvel.tmp-7 has
  // the mark but no managed file behind it.
  const std::vector<fs::path> theirs = {
      home() / "photos.tar.part-01",
      home() / "report.part-2024",
      home() / "my-claude.json.tmp-4242",
      claude_dir / "settings.json.part-7",
      claude_dir / "config.toml.tmp-1",
      claude_dir / ".auth.json.korvel.tmp-7",  // no auth.json is managed here
      opencode_dir / "agent.md.part-1",
      codex_dir / "config.toml.tmp-4242",
      codex_dir / "config.toml.tmp-1",
  };
  // A folder with the connector's mark is still nobody's leftover.
  const fs::path marked_folder = home() / ".my-claude.json.korvel.tmp-7";
  // The connector's own, by the folder whose command clears them.
  const std::vector<fs::path> beside_claude = {
      home() / (".my-claude.json.korvel.tmp-" + pid),
      home() / (".my-claude.json.korvel.rollback-" + pid),
      home() / (".my-claude.json.korvel.part-" + pid),
      tool_backup_dir("claude") / (".settings.backup-1.json.korvel.part-" + pid),
      tool_backup_dir("claude") / ("settings.pristine.part-" + pid),  // an earlier version's name
  };
  const std::vector<fs::path> beside_codex = {
      codex_dir / (".config.toml.korvel.tmp-" + pid),
      codex_backup_dir() / (".config.toml.tolvarine-backup-1.toml.korvel.part-" + pid),
  };
  // In the connector's own data folder activity.jsonl.tmp- goes even without the mark. Every step
  // below must clear these two.
  const std::vector<fs::path> in_data_folder = {
      data_dir() / ("activity.jsonl.tmp-" + pid),
      data_dir() / (".activity.jsonl.korvel.tmp-" + pid),
  };

  write_file(linked, R"({"theme": "dark"})");
  fs::create_directories(claude_dir);
  fs::create_symlink(linked, claude_settings_path());
  write_file(codex_config_path(), "user = 1\n");

  // Restores the version that client_versions lists first. An error or an empty list returns false
  // before front() is reached, so the step fails without a crash.
  auto claude_version = [] {
    auto listed = client_versions("claude");
    return listed && !listed->empty() && bool(restore_version("claude", listed->front().id));
  };
  // The steps run in this order on one home, since the restores need the connects before them. The
  // clears member names the leftovers a step must remove; connecting OpenCode points at the data
  // folder because no leftover of its own is planted.
  struct Step {
    const char* what;
    std::function<bool()> run;
    const std::vector<fs::path>* clears;
  } steps[] = {
      {"connect claude", [] { return bool(configure_tool("claude", "kvl-key", "m")); }, &beside_claude},
      {"connect opencode", [] { return bool(configure_tool("opencode", "kvl-key", "gpt-5-5")); },
       &in_data_folder},
      {"restore claude keeping changes", [] { return bool(restore_tool("claude", true)); }, &beside_claude},
      {"connect claude again", [] { return bool(configure_tool("claude", "kvl-key", "m2")); }, &beside_claude},
      {"restore claude", [] { return bool(restore_tool("claude", false)); }, &beside_claude},
      {"restore a version of claude", claude_version, &beside_claude},
      {"codex connect", [] { return bool(codex_connect(gateway_base_url(), "gpt-5-5", "kvl-key")); },
       &beside_codex},
      {"codex disconnect", [] { return bool(codex_disconnect(false)); }, &beside_codex},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    for (const auto& path : theirs) write_file(path, "theirs");
    fs::create_directories(marked_folder);
    // Planted again for each step, since the step before has removed some. All three families are
    // written, but a step is held only to its own and the data folder's.
    for (const auto* family : {&beside_claude, &beside_codex, &in_data_folder}) {
      for (const auto& path : *family) write_file(path, "half");
    }
    ASSERT_TRUE(step.run());
    for (const auto& path : theirs) EXPECT_EQ(read_file(path), "theirs") << path;
    EXPECT_TRUE(fs::is_directory(marked_folder));
    EXPECT_TRUE(fs::is_symlink(claude_settings_path()));
    for (const auto& path : *step.clears) EXPECT_FALSE(fs::exists(path)) << path;
    for (const auto& path : in_data_folder) EXPECT_FALSE(fs::exists(path)) << path;
  }
}

TEST_F(DataSafetyTest, ConnectorsOwnLeftoversGoWithTheNextCommand) {
  const fs::path dir = claude_settings_path().parent_path();
  const std::string pid = "999999";
  // A working file left by a broken-off write may hold a whole key, so leaving it would keep an
  // old key on disk.
  write_file(dir / (".settings.json.korvel.tmp-" + pid), "kvl-old-key");
  write_file(dir / (".settings.json.korvel.part-" + pid), "half");
  write_file(dir / "settings.json.tmp-notapid", "the user's");
  write_file(tool_backup_dir("claude") / (".settings.pristine.korvel.part-" + pid), "half");
  write_file(tool_backup_dir("claude") / ("settings.pristine.part-" + pid), "half");
  write_file(data_dir() / ("activity.jsonl.tmp-" + pid), "half");
  write_file(data_dir() / (".last-model.txt.korvel.tmp-" + pid), "half");
  ASSERT_TRUE(configure_tool("claude", "kvl-key", "m"));
  // An exact list shows the two leftovers gone, the user's file kept and no new working file left.
  // It relies on list_names giving names in this order.
  EXPECT_EQ(list_names(dir), (std::vector<std::string>{"settings.json", "settings.json.tmp-notapid"}));
  for (const auto& name : list_names(tool_backup_dir("claude"))) {
    EXPECT_EQ(name.find(".part-"), std::string::npos) << name;
  }
  for (const auto& name : list_names(data_dir())) {
    EXPECT_EQ(name.find("-" + pid), std::string::npos) << name;
  }
}

TEST_F(DataSafetyTest, ARollbackFileWhoseTargetIsMissingGoesBack) {
  const fs::path dir = claude_settings_path().parent_path();
  // Stands for a replacement cut off after the old file was moved aside. The next connect must
  // move it back before it records the first state; otherwise restore would take it that no file
  // existed at first, and the dark theme would be lost.
  write_file(dir / ".settings.json.korvel.rollback-999999", R"({"theme": "dark"})");
  ASSERT_TRUE(configure_tool("claude", "kvl-key", "m"));
  ASSERT_TRUE(restore_tool("claude", false));
  EXPECT_EQ(read_file(claude_settings_path()), R"({"theme": "dark"})");
  EXPECT_EQ(list_names(dir), std::vector<std::string>{"settings.json"});
}
#endif  // KORVEL_POSIX_TESTS

#if KORVEL_POSIX_TESTS
// The clients whose files are written in their own text: a file that cannot be read fails the
// connect before any file of theirs is written.
TEST_F(DataSafetyTest, AFileThatCannotBePlannedStopsTheWholeConnect) {
  for (const char* id : {"opencode", "qwen", "pi"}) {
    SCOPED_TRACE(id);
    const Client* client = find_client(id);
    ASSERT_NE(client, nullptr);
    ASSERT_GE(client->files.size(), 2u);
    const fs::path first = client->files[0].path(), second = client->files[1].path();
    fs::create_directories(second.parent_path());
    // A plain read of a FIFO waits for a writer, so the connect must turn it down instead of
    // hanging.
    ASSERT_EQ(::mkfifo(second.c_str(), 0600), 0);
    auto connected = configure_tool(id, "kvl-key", "gpt-5-5");
    ASSERT_FALSE(connected);
    EXPECT_NE(connected.error().message.find(second.string()), std::string::npos) << connected.error().message;
    EXPECT_FALSE(fs::exists(first));
    EXPECT_FALSE(fs::exists(tool_backup_dir(id)));
    fs::remove(second);
  }
}

// Every new content is written beside its file before any copy is kept: a connect whose last
// file cannot be written leaves every file, backup folder and the history as they were.
TEST_F(DataSafetyTest, AFileThatCannotBeWrittenKeepsNothingAndChangesNothing) {
  for (const char* id : {"claude", "kilo", "opencode", "qwen", "pi"}) {
    SCOPED_TRACE(id);
    const Client* client = find_client(id);
    ASSERT_NE(client, nullptr);
    std::vector<fs::path> files;
    for (const auto& file : client->files) files.push_back(file.path());
    write_file(files.front(), "{}\n");
    // A folder at the path of the last file's working copy makes that write fail, after any
    // working copies of the earlier files have been made.
    const fs::path blocked = working_temp_path(files.back());
    fs::create_directories(blocked);
    auto connected = configure_tool(id, "kvl-key", "gpt-5-5");
    ASSERT_FALSE(connected);
    EXPECT_EQ(read_file(files.front()), "{}\n");
    EXPECT_FALSE(fs::exists(tool_backup_dir(id)));
    EXPECT_FALSE(fs::exists(activity_log_path()));
    auto versions = client_versions(id);
    ASSERT_TRUE(versions) << versions.error().message;
    EXPECT_TRUE(versions->empty());
    for (const auto& file : files) {
      for (const auto& name : list_names(file.parent_path())) {
        // The planted folder carries the mark itself. Another marked name would be a working copy
        // that the failed connect did not clear.
        if (name == blocked.filename()) continue;
        EXPECT_EQ(name.find(".korvel."), std::string::npos) << name;
      }
    }
    fs::remove(blocked);
    ASSERT_TRUE(configure_tool(id, "kvl-key", "gpt-5-5"));
    EXPECT_TRUE(fs::exists(activity_log_path()));
    // The next client needs an empty history and no activity log, since both are checked for
    // absence.
    fs::remove_all(data_dir());
    for (const auto& file : files) fs::remove(file);
  }
}

TEST_F(DataSafetyTest, AFailedCodexConnectLeavesTheFlagAndModelAsItFoundThem) {
  write_file(codex_config_path(), "user = 1\n");
  // A folder where the working file goes makes the write of config.toml fail.
  fs::create_directories(working_temp_path(codex_config_path()));
  // False has to come first: the flag and model files written for the second pass are not removed
  // again.
  for (bool connected_before : {false, true}) {
    SCOPED_TRACE(connected_before);
    if (connected_before) {
      write_file(connected_flag_path(), "connected");
      write_file(last_model_path(), "gpt-5-4");
    }
    ASSERT_FALSE(codex_connect(gateway_base_url(), "gpt-5-5", "kvl-key"));
    EXPECT_EQ(fs::exists(connected_flag_path()), connected_before);
    // Without a saved model there is still none; with one it stays gpt-5-4 and does not become the
    // gpt-5-5 of the failed connect.
    EXPECT_EQ(saved_korvel_model(), connected_before ? std::optional<std::string>("gpt-5-4") : std::nullopt);
    EXPECT_EQ(read_file(codex_config_path()), "user = 1\n");
    // Nothing was written, so nothing was kept: no version, no line in the activity log.
    EXPECT_FALSE(codex_config_file().has_first_state());
    EXPECT_FALSE(fs::exists(activity_log_path()));
  }
  fs::remove(working_temp_path(codex_config_path()));
  ASSERT_TRUE(codex_connect(gateway_base_url(), "gpt-5-5", "kvl-key"));
  EXPECT_TRUE(fs::exists(connected_flag_path()));
  EXPECT_EQ(saved_korvel_model(), "gpt-5-5");
}
#endif  // KORVEL_POSIX_TESTS

#if KORVEL_POSIX_TESTS
// Whichever command writes bytes that hold the key, the file keeps no group or other bit; bytes
// without a key keep the file's mode.
TEST_F(DataSafetyTest, EveryWriteOfBytesHoldingTheKeyLeavesTheFileOwnerOnly) {
  const std::string key = "kvl-key-one-1234";
  const fs::path settings = claude_settings_path();
  const fs::path env = find_client("qwen")->files[1].path();
  write_file(settings, R"({"theme": "dark"})");
  write_file(env, "OTHER=1\n");
  for (const auto& path : {settings, env}) fs::permissions(path, fs::perms(0644));
  // The version before the second connect holds the first key.
  for (const auto& [given, model] : {std::pair{key, "m1"}, std::pair{key + "-next", "m2"}}) {
    ASSERT_TRUE(configure_tool("claude", given, model));
    ASSERT_TRUE(configure_tool("qwen", given, model));
  }
  struct Step {
    const char* what;
    fs::path file;
    std::function<void()> edit;  // what the user does first
    std::function<bool()> run;
    unsigned mode;
  } steps[] = {
      {"a version of Claude Code's settings that holds the key", settings, [] {},
       [] { return bool(restore_version("claude", client_versions("claude")->front().id)); }, 0600},
      {"Claude Code's first state, without a key", settings, [] {},
       [] { return bool(restore_tool("claude", false)); }, 0644},
      {"a version of Qwen Code's .env that holds the key", env, [] {},
       [] { return bool(restore_version("qwen", client_versions("qwen")->front().id)); }, 0600},
      {"a keep-changes restore that keeps the user's copy of the key", settings,
       [&] {
         // The second step went back to the first state, so Claude Code is connected again. The
         // user then repeats the key in a header member of their own, which a keep-changes restore
         // leaves in place. A failed ASSERT returns from this lambda only and does not stop the
         // step.
         ASSERT_TRUE(configure_tool("claude", key, "m3"));
         auto edited = nlohmann::json::parse(read_file(settings));
         edited["env"]["ANTHROPIC_CUSTOM_HEADERS"] = "x-korvel: " + key;
         write_file(settings, edited.dump(2));
       },
       [] { return bool(restore_tool("claude", true)); }, 0600},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    step.edit();
    // Set after the edit, because the connect inside the last edit tightens the mode itself and
    // would hide a restore that does not.
    fs::permissions(step.file, fs::perms(0644));
    ASSERT_TRUE(step.run());
    EXPECT_MODE(step.file, step.mode);
  }
  EXPECT_NE(read_file(settings).find(key), std::string::npos);
}
#endif  // KORVEL_POSIX_TESTS

TEST_F(DataSafetyTest, AWatchdogThatKeepsFailingPilesUpNoBackups) {
  // The flag says connected, a key is at hand and config.toml lacks the connector's settings, so
  // each pass has something to write.
  write_file(connected_flag_path(), "connected");
  write_file(legacy_api_key_path(), "kvl-key");
  write_file(codex_config_path(), "user = 1\n");
  // Something in Codex's folder makes every write fail; the new content is written before any
  // copy is kept, so the passes keep none.
  fs::create_directories(codex_config_path().parent_path() /
                         (".config.toml.korvel.tmp-" + std::to_string(platform::process_id())));
  // Three passes, since copies kept per failed attempt would only then pile up. The folder above
  // carries this process's id because the working file that the watchdog writes is named with it.
  for (int pass = 0; pass < 3; ++pass) watchdog_pass();
  EXPECT_EQ(read_file(codex_config_path()), "user = 1\n");
  EXPECT_EQ(backups_of(codex_backup_dir(), "config.toml.tolvarine-backup-"), std::vector<std::string>{});
}

TEST_F(DataSafetyTest, KeysWithControlCharactersAreRefused) {
  const std::string text = "Korvel API key contains a control character";
  // The second key gives its length, since a plain literal would end at the zero byte and lose the
  // character under test. The third holds 0x7F, a control character that lies above the printable
  // range rather than below the space.
  for (std::string key : {std::string("kvl-a\nb"), std::string("kvl\0x", 5), std::string("kvl\x7F")}) {
    auto configured = configure_tool("claude", key, "m");
    ASSERT_FALSE(configured);
    EXPECT_EQ(configured.error().message, text);
    auto connected = codex_connect("", "m", key);
    ASSERT_FALSE(connected);
    EXPECT_EQ(connected.error().message, text);
    auto preview = codex_preview("", "m", key);
    ASSERT_FALSE(preview);
    EXPECT_EQ(preview.error().message, text);
  }
  // Surrounding white space is trimmed first, so a pasted line end is fine.
  EXPECT_TRUE(configure_tool("claude", " kvl-key\r\n", "m"));
  EXPECT_EQ(configure_tool("claude", " \n", "m").error().message, "Korvel API key is required");
}

TEST_F(DataSafetyTest, AnotherWriterHoldingTheLockMakesCommandsWaitThenFail) {
  fs::create_directories(data_dir());
  // Another open of the lock file: it conflicts even within this process, as between two.
  std::optional<platform::FileLock> other;
  {
    auto held = platform::FileLock::acquire(write_lock_path(), std::chrono::milliseconds(0));
    ASSERT_TRUE(held) << held.error().message;
    // Moved out of the block's local so that the lock outlives it and can be released at a chosen
    // point.
    other.emplace(std::move(*held));
  }
  auto configured = configure_tool("claude", "kvl-key", "m");
  // Released so that the last connect can take the lock. The failed one has returned by now,
  // having waited out its own limit.
  other.reset();
  ASSERT_FALSE(configured);
  EXPECT_EQ(configured.error().message, "Another Korvel Connector is changing these files; try again");
  EXPECT_FALSE(fs::exists(claude_settings_path()));
  EXPECT_TRUE(configure_tool("claude", "kvl-key", "m"));
}

#if KORVEL_POSIX_TESTS
TEST_F(DataSafetyTest, LinksStayLinksAndTheirTargetsAreWritten) {
  // A dotfiles link whose target is not there yet.
  const fs::path target = home() / "dotfiles" / "claude.json";
  fs::create_directories(claude_settings_path().parent_path());
  fs::create_directories(target.parent_path());
  fs::create_symlink(target, claude_settings_path());
  ASSERT_TRUE(configure_tool("claude", "kvl-key", "m"));
  // Renaming a new file over this path would put a plain file in the link's place, so the
  // connector has to resolve the link and write at its target.
  EXPECT_TRUE(fs::is_symlink(claude_settings_path()));
  EXPECT_NE(read_file(target).find("kvl-key"), std::string::npos);
  ASSERT_TRUE(restore_tool("claude"));
  // The link dangles again. symlink_status looks at the link itself, so the missing target does
  // not matter here, while exists on the next line follows links.
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(claude_settings_path())));
  EXPECT_FALSE(fs::exists(target)) << "the target did not exist at first";
}
#endif  // KORVEL_POSIX_TESTS

}  // namespace
}  // namespace korvel
