// Versions of a client's files, restoring one, and restores that keep later changes.
#include "actions/history.hpp"

#include <gtest/gtest.h>

#include "base/constants.hpp"
#include "clients/claude.hpp"
#include "actions/codex.hpp"
#include "clients/codex/codex_paths.hpp"
#include "actions/codex_watchdog.hpp"
#include "actions/configure.hpp"
#include "clients/kilo.hpp"
#include "actions/preview.hpp"
#include "clients/registry.hpp"
#include "actions/restore.hpp"
#include "store/data_files.hpp"
#include "store/preferences.hpp"
#include "support/test_home.hpp"

namespace korvel {
namespace {

using testing::list_names;
using testing::read_file;
using testing::write_file;

// Gives no value for a missing file and an empty string for an empty one, so comparing two results
// also compares whether the file exists.
std::optional<std::string> bytes_of(const fs::path& path) {
  if (!fs::exists(path)) return std::nullopt;
  return read_file(path);
}

class HistoryTest : public testing::TempHomeTest {
 protected:
  // A failed listing marks the test as failed and comes back as an empty list, so a caller never
  // reads a value that is not there.
  std::vector<Version> versions(const std::string& tool) {
    auto all = client_versions(tool);
    EXPECT_TRUE(all) << all.error().message;
    return all ? *all : std::vector<Version>{};
  }
};

TEST_F(HistoryTest, RestoringTheVersionOfTheSecondConfigureGoesBackToTheFirst) {
  write_file(kilo_config_path(), "{ \"theme\": \"dark\" }");
  ASSERT_TRUE(configure_tool("kilo", "k", "gpt-5-5"));
  // Kilo's two files as they stand between the two configures, the state that the restore below
  // has to bring back.
  const auto after_first = std::pair{bytes_of(kilo_config_path()), bytes_of(kilo_model_state_path())};
  ASSERT_TRUE(configure_tool("kilo", "k", "gpt-5-4"));

  auto listed = versions("kilo");
  // Before the second configure, and the first state (which the first configure's copies hold).
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].action, "configure");
  EXPECT_EQ(listed.back().id, "first");
  ASSERT_EQ(listed[0].files.size(), 2u) << "kilo.jsonc and model.json come as a pair";
  EXPECT_FALSE(listed.back().files[1].exists) << "model.json did not exist at first";

  auto restored = restore_version("kilo", listed[0].id);
  ASSERT_TRUE(restored) << restored.error().message;
  EXPECT_EQ(restored->detail, "Version " + listed[0].id + " restored");
  EXPECT_EQ(std::pair(bytes_of(kilo_config_path()), bytes_of(kilo_model_state_path())), after_first);

  // The files it replaced are a version of their own, and restoring that undoes it.
  auto again = versions("kilo");
  ASSERT_EQ(again.size(), 3u);
  EXPECT_EQ(again[0].action, "restore_version");
  // Index 0 is now the version the restore itself just made, with gpt-5-4 in it.
  ASSERT_TRUE(restore_version("kilo", again[0].id));
  EXPECT_NE(read_file(kilo_config_path()).find("korvel/gpt-5-4"), std::string::npos);

  auto unknown = restore_version("kilo", "12");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, "No version 12 of kilo");
  EXPECT_TRUE(versions("cline").empty());
}

// There is no log to name an action here, so the versions come from file names alone. The number
// in the name is seconds since 1970: 1765700000 is 2025-12-14 08:13:20 UTC. The suffix -2 makes a
// version of its own with the same time, and a .missing marker counts as much as a copy does.
TEST_F(HistoryTest, CopiesNoLineNamesAreGroupedByStamp) {
  fs::create_directories(tool_backup_dir("claude"));
  write_file(tool_backup_dir("claude") / "settings.backup-1765700000.json", "{\"a\": 1}");
  write_file(tool_backup_dir("claude") / "settings.backup-1765700000-2.missing", "");
  write_file(tool_backup_dir("claude") / "settings.written-1765700001.json", "{}");
  auto listed = versions("claude");
  ASSERT_EQ(listed.size(), 2u) << "written copies are never versions";
  for (const auto& version : listed) {
    EXPECT_EQ(version.action, std::nullopt);
    EXPECT_EQ(version.time, "2025-12-14T08:13:20Z");
  }
  std::set<std::string> ids{listed[0].id, listed[1].id};
  EXPECT_EQ(ids, (std::set<std::string>{"1765700000", "1765700000-2"}));
}

TEST_F(HistoryTest, CodexVersionsCarryTheConnectionWithThem) {
  write_file(codex_config_path(), "[mcp_servers.x]\ncommand = \"x\"\n");
  ASSERT_TRUE(codex_connect(gateway_base_url(), "gpt-5-5", "kvl-key"));
  ASSERT_TRUE(codex_connect(gateway_base_url(), "gpt-5-4", "kvl-key"));
  auto listed = versions("codex");
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].action, "codex_connect");
  EXPECT_EQ(listed[1].id, "first");

  // The version before the second connect holds the block with the first model.
  ASSERT_TRUE(restore_version("codex", listed[0].id));
  // The restored text holds the connector's block, so the flag, the saved model and the catalog
  // have to follow it back to gpt-5-5.
  EXPECT_TRUE(fs::exists(connected_flag_path()));
  EXPECT_EQ(saved_korvel_model(), "gpt-5-5");
  EXPECT_NE(read_file(codex_catalog_path()).find("\"slug\": \"gpt-5-5\""), std::string::npos);
  const std::string connected = read_file(codex_config_path());
  // One pass shows that the watchdog agrees with the restored state and finds nothing to repair.
  watchdog_pass("kvl-key");
  EXPECT_EQ(read_file(codex_config_path()), connected);

  // The version before the first connect has no block: not connected, and it stays so.
  ASSERT_TRUE(restore_version("codex", listed[1].id));
  EXPECT_EQ(read_file(codex_config_path()), "[mcp_servers.x]\ncommand = \"x\"\n");
  EXPECT_FALSE(fs::exists(connected_flag_path()));
  // With the flag gone, the pass must not put the block back into a config the user returned to.
  watchdog_pass("kvl-key");
  EXPECT_EQ(read_file(codex_config_path()), "[mcp_servers.x]\ncommand = \"x\"\n");
}

// What the user (or the client) added after connect stays; only the connector's settings go.
TEST_F(HistoryTest, RestoreCanKeepLaterChanges) {
  struct Case {
    const char* tool;
    // A function, called while the test runs, since the path depends on that test's temporary
    // home.
    fs::path (*path)();
    std::string first;
    // The user's edit of the connected file, as text replacements.
    std::vector<std::pair<std::string, std::string>> edits;
    std::vector<std::string> kept;   // present afterwards
    std::vector<std::string> gone;   // absent afterwards
  };
  // In the claude row the user adds permissions and turns the connector's "1" into "0"; both stay,
  // the second as its value is no longer the one written. The model still reads "m" as written, so
  // it goes back to "opus", and the token and address are removed. In the kilo row the first
  // config had no provider section, so the whole section goes.
  const std::vector<Case> cases = {
      {"claude", claude_settings_path, "{\"model\": \"opus\", \"env\": {\"A\": \"1\"}}\n",
       {{"\"model\": \"m\"", "\"model\": \"m\",\n  \"permissions\": {\"allow\": [\"Bash\"]}"},
        {"\"CLAUDE_CODE_ENABLE_GATEWAY_MODEL_DISCOVERY\": \"1\"",
         "\"CLAUDE_CODE_ENABLE_GATEWAY_MODEL_DISCOVERY\": \"0\""}},
       {"\"permissions\"", "\"model\": \"opus\"", "\"A\": \"1\"",
        "\"CLAUDE_CODE_ENABLE_GATEWAY_MODEL_DISCOVERY\": \"0\""},
       {"ANTHROPIC_AUTH_TOKEN", "ANTHROPIC_BASE_URL"}},
      {"kilo", kilo_config_path, "{\"theme\": \"dark\"}\n",
       {{"\"small_model\"", "\"mcp\": {\"x\": {}},\n  \"small_model\""}},
       {"\"mcp\"", "\"theme\": \"dark\""},
       {"korvel", "\"provider\""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool);
    write_file(c.path(), c.first);
    ASSERT_TRUE(configure_tool(c.tool, "kvl-key", "m"));
    // With nothing changed since, it is the first state byte for byte.
    ASSERT_TRUE(restore_tool(c.tool, true));
    EXPECT_EQ(read_file(c.path()), c.first);

    ASSERT_TRUE(configure_tool(c.tool, "kvl-key", "m"));
    std::string text = read_file(c.path());
    for (const auto& [from, to] : c.edits) {
      auto at = text.find(from);
      // The edits depend on the exact text the connector writes, so a change in its layout stops
      // the test here and not in a misleading check later.
      ASSERT_NE(at, std::string::npos) << from << " in " << text;
      text.replace(at, from.size(), to);
    }
    write_file(c.path(), text);
    auto result = restore_tool(c.tool, true);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->detail, "Korvel settings removed; later changes kept");
    const std::string after = read_file(c.path());
    for (const auto& piece : c.kept) EXPECT_NE(after.find(piece), std::string::npos) << piece << "\n" << after;
    for (const auto& piece : c.gone) EXPECT_EQ(after.find(piece), std::string::npos) << piece << "\n" << after;
  }
}

TEST_F(HistoryTest, CodexDisconnectCanKeepLaterChanges) {
  // With nothing changed since, the first state comes back byte for byte.
  for (const std::string text : {"a = 1\n\nmodel = \"x\"\n\nb = 2\n", "\r\n# only a comment\r\n\r\n",
                                 "[profiles.p]\nmodel = \"y\"\n"}) {
    // Clears the stored copies, so the first state is this text's own and not that of the text
    // before.
    fs::remove_all(data_dir());
    write_file(codex_config_path(), text);
    ASSERT_TRUE(codex_connect(gateway_base_url(), "gpt-5-5", "kvl-key"));
    ASSERT_TRUE(codex_disconnect(true));
    EXPECT_EQ(read_file(codex_config_path()), text);
  }
  fs::remove_all(data_dir());
  const std::string first = "model = \"o3\"\napproval = \"never\"\n";
  write_file(codex_config_path(), first);
  ASSERT_TRUE(codex_connect(gateway_base_url(), "gpt-5-5", "kvl-key"));
  ASSERT_TRUE(codex_disconnect(true));
  EXPECT_EQ(read_file(codex_config_path()), first);

  ASSERT_TRUE(codex_connect(gateway_base_url(), "gpt-5-5", "kvl-key"));
  // The user's table goes after whatever connect wrote, with a blank line before it. In the
  // expected result it follows the approval line with just that blank line, so nothing in between
  // may be left.
  write_file(codex_config_path(), read_file(codex_config_path()) + "\n[mcp_servers.x]\ncommand = \"x\"\n");
  auto removed = codex_disconnect(true);
  ASSERT_TRUE(removed);
  // The answer is the path of the stored first state, or no value when nothing was left to remove.
  EXPECT_EQ(*removed, path_text(codex_config_file().first_state_path()));
  EXPECT_EQ(read_file(codex_config_path()),
            "model = \"o3\"\napproval = \"never\"\n\n[mcp_servers.x]\ncommand = \"x\"\n");
  EXPECT_FALSE(fs::exists(connected_flag_path()));
  // Nothing of Korvel's is left: the answer says so with null.
  auto again = codex_disconnect(true);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, std::nullopt);
}

// The settings file did not exist before, so what the first restore removes is the connector's
// own. The second finds none of those entries and still succeeds, with another detail.
TEST_F(HistoryTest, AKeepingRestoreWithNothingLeftSaysSo) {
  ASSERT_TRUE(configure_tool("claude", "kvl-key", "m"));
  auto first = restore_tool("claude", true);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(first->detail, "Korvel settings removed; later changes kept");
  auto second = restore_tool("claude", true);
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_EQ(second->detail, "Nothing of Korvel's was left to remove");
}

// A restore over a file that no longer reads as JSON replaces it whole: the preview names it,
// so the window can ask first.
TEST_F(HistoryTest, ARestorePreviewNamesTheFilesThatNoLongerRead) {
  ASSERT_TRUE(configure_tool("claude", "kvl-key", "m"));
  // Asks for a new preview at each call, as the file changes in between. After a failure it
  // returns null JSON, which equals none of the arrays expected below.
  const auto unreadable = [] {
    auto preview = preview_change({.action = "restore", .tool = "claude"});
    EXPECT_TRUE(preview) << preview.error().message;
    return preview ? (*preview)["unreadable"] : ordered_json();
  };
  EXPECT_EQ(unreadable(), ordered_json::array());
  write_file(claude_settings_path(), "{\"env\": {\"A\": 1,\n");
  EXPECT_EQ(unreadable(), ordered_json::array({path_text(claude_settings_path())}));
  // Comments and trailing commas read.
  write_file(claude_settings_path(), "// mine\n{\"model\": \"x\",}\n");
  EXPECT_EQ(unreadable(), ordered_json::array());
}

TEST_F(HistoryTest, ModelCacheEntriesConnectAddedGoWithKeep) {
  // The cache already has a gpt-5-5 entry of its own, marked "mine". Disconnect must leave that
  // entry as it was and not remove it as one that connect added.
  const std::string cache =
      R"({"models":[{"slug":"o3","priority":1},{"slug":"gpt-5-5","priority":3,"mine":true}]})";
  write_file(codex_models_cache_path(), cache);
  ASSERT_TRUE(codex_connect(gateway_base_url(), "gpt-5-5", "kvl-key"));
  // Makes sure connect changed the cache; otherwise the last comparison would pass without testing
  // a thing.
  ASSERT_NE(read_file(codex_models_cache_path()), cache);
  ASSERT_TRUE(codex_disconnect(true));
  EXPECT_EQ(read_file(codex_models_cache_path()), cache);
}

TEST_F(HistoryTest, LeftoversOfAKilledProcessGoWithTheNextCommand) {
  ASSERT_TRUE(configure_tool("claude", "k", "m"));
  const fs::path folder = claude_settings_path().parent_path();
  // Names as a process that died halfway could leave them: temporary and rollback files beside the
  // client's settings, part files among the backups in two spellings.
  write_file(folder / ".settings.json.korvel.tmp-99999", "half");
  write_file(folder / ".settings.json.korvel.rollback-99999", "old");
  write_file(tool_backup_dir("claude") / ".settings.backup-1.json.korvel.part-99999", "half");
  write_file(tool_backup_dir("claude") / "settings.backup-1.json.part-99999", "half");
  // Nothing to change: the command still clears them.
  ASSERT_TRUE(restore_tool("claude", true));
  ASSERT_TRUE(restore_tool("claude", true));
  EXPECT_EQ(list_names(folder), std::vector<std::string>{}) << "the settings file was never there";
  // Real backups may stay, so the check looks for ".part-" in the names, which both spellings
  // contain.
  for (const auto& name : list_names(tool_backup_dir("claude"))) {
    EXPECT_EQ(name.find(".part-"), std::string::npos) << name;
  }
}

// A key the connector wrote, standing where no name says it is secret, is masked in every
// preview of a version and of a restore, though none of them is given a key.
TEST_F(HistoryTest, VersionAndRestorePreviewsMaskEveryKeyTheConnectorWrote) {
  struct Case {
    const char* tool;
    // An index into the client's files in the registry. The codex row does not use it, as its
    // config path is taken directly.
    std::size_t file;  // the file the user then edits by hand
    // REST stands for the key without its first four characters. The roo row writes the k as a
    // JSON escape, so the raw text does not hold the key although the parsed string does.
    std::string text;  // ... to this, `KEY` standing for the key
  } cases[] = {
      {"claude", 0, R"({"env": {"ANTHROPIC_CUSTOM_HEADERS": "x-korvel: KEY"}, "model": "m"})"},
      {"kilo", 0, "{ // KEY\n  \"provider\": {\"other\": {\"options\": {\"baseURL\": \"https://h/v1?key=KEY\"}}}\n}\n"},
      {"roo", 1, R"({"list": ["KEY"], "x": "\u006bvl-)" "REST\"}"},
      {"opencode", 0, "{ /* KEY */ \"theme\": \"dark\" }\n"},
      {"qwen", 1, "# KEY\nHEADERS=\"x-korvel: KEY\"\n"},
      {"pi", 0, R"({"providers": {"mine": {"headers": {"X-Korvel": "KEY"}}}})"},
      {"codex", 0, "# KEY\n[model_providers.other]\nbase_url = \"https://h/?key=KEY\"\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool);
    const std::string tool = c.tool;
    // Each tool has a key of its own, for example kvl-claude-key-0123456789, so masking cannot
    // lean on a key that another row wrote.
    const std::string key = "kvl-" + tool + "-key-0123456789";
    if (tool == "codex") {
      ASSERT_TRUE(codex_connect(gateway_base_url(), "gpt-5-5", key));
    } else {
      ASSERT_TRUE(configure_tool(tool, key, "gpt-5-5"));
    }
    std::string text = c.text;
    // Comes to an end because the key is in lower case: no replacement brings in a new KEY.
    for (std::size_t at; (at = text.find("KEY")) != std::string::npos;) text.replace(at, 3, key);
    for (std::size_t at; (at = text.find("REST")) != std::string::npos;) text.replace(at, 4, key.substr(4));
    write_file(tool == "codex" ? codex_config_path() : find_client(tool)->files[c.file].path(), text);

    std::string shown;
    // An ASSERT inside the lambda leaves only the lambda, so the remaining answers are still
    // collected.
    auto collect = [&](const Result<ordered_json>& answer) {
      ASSERT_TRUE(answer) << answer.error().message;
      shown += answer->dump();
    };
    collect(version_changes(tool, "first"));
    collect(preview_change({.action = "restore_version", .tool = tool, .version = "first"}));
    collect(preview_change(tool == "codex" ? PreviewRequest{.action = "codex_disconnect"}
                                           : PreviewRequest{.action = "restore", .tool = tool}));
    // The tail too, which escapes of the key's first letters leave.
    EXPECT_EQ(shown.find(key.substr(4)), std::string::npos) << shown;
    // The masked form has to appear, so previews that dropped the text altogether would not pass.
    EXPECT_NE(shown.find("kvl-\xE2\x80\xA6" "6789"), std::string::npos) << shown;
  }
}

}  // namespace
}  // namespace korvel
