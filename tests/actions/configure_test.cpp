/*
 * Drives configure_tool against a temporary home folder and compares the client files it writes,
 * the result it returns and the backups it leaves. Cases start from missing, commented, misshapen
 * or broken files, and a refused file must keep its bytes. Clients with two files are checked in
 * write order: a failure at the second leaves the first one written. For Roo the fixture also
 * builds VS Code application folders, since the ripgrep copy comes before the client files.
 * Clients set up by hand get instructions back and touch nothing on disk.
 */
#include "actions/configure.hpp"

#include <gtest/gtest.h>

#include "clients/claude.hpp"
#include "clients/kilo.hpp"
#include "formats/lenient_json.hpp"
#include "clients/roo.hpp"
#include "clients/tool_files.hpp"
#include "store/data_files.hpp"
#include "clients/vscode.hpp"
#include "support/test_home.hpp"

namespace korvel {
namespace {

using testing::list_names;
using testing::read_file;
using testing::ScopedEnv;
using testing::write_file;

class ConfigureTest : public testing::TempHomeTest {
 protected:
  // Parses strictly, so reading a settings file through it also proves that comments and trailing
  // commas of the old text are gone from the rewritten one.
  json read_json(const fs::path& path) { return json::parse(read_file(path)); }
};

TEST_F(ConfigureTest, ClientFilesLieUnderHome) {
  EXPECT_EQ(claude_settings_path(), home() / ".claude/settings.json");
  EXPECT_EQ(kilo_config_path(), home() / ".config/kilo/kilo.jsonc");
  EXPECT_EQ(kilo_model_state_path(), home() / ".local/state/kilo/model.json");
  EXPECT_EQ(roo_import_path(), home() / ".roo-code/korvel-import.json");
#if KORVEL_POSIX_TESTS
  EXPECT_EQ(vscode_settings_path(), home() / ".config/Code/User/settings.json");
  {
    ScopedEnv xdg("XDG_CONFIG_HOME", (home() / "xdg").string());
    EXPECT_EQ(vscode_settings_path(), home() / "xdg/Code/User/settings.json");
  }
#endif
  ScopedEnv appdata("APPDATA", (home() / "Roaming").string());
  EXPECT_EQ(vscode_settings_path(), home() / "Roaming/Code/User/settings.json");
}

// The key is looked at before the model: the first row has both wrong and reports the key. Key and
// model are trimmed before the check, but the tool name is not, so " roo" is unknown. A slash, an
// inner space or a letter outside ASCII makes a model id invalid. Codex is refused here; it
// connects through codex_connect.
TEST_F(ConfigureTest, ValidationOrderAndTexts) {
  struct Case {
    const char* tool;
    const char* key;
    const char* model;
    const char* error;
  } cases[] = {
      {"claude", "", "bad model", "Korvel API key is required"},
      {"claude", " \t\xE3\x80\x80", "claude-sonnet-5", "Korvel API key is required"},
      {"claude", "k", "", "Invalid model id"},
      {"claude", "k", "   ", "Invalid model id"},
      {"claude", "k", "claude sonnet", "Invalid model id"},
      {"claude", "k", "mod\xC3\xA9l", "Invalid model id"},
      {"claude", "k", "korvel/gpt-5-5", "Invalid model id"},
      {"Claude", "k", "m", "Unsupported tool: Claude"},
      {"codex", "k", "m", "Unsupported tool: codex"},
      {"", "k", "m", "Unsupported tool: "},
      {" roo", "k", "m", "Unsupported tool:  roo"},
  };
  for (const auto& c : cases) {
    auto result = configure_tool(c.tool, c.key, c.model);
    ASSERT_FALSE(result) << c.tool << "/" << c.key << "/" << c.model;
    EXPECT_EQ(result.error().message, c.error);
  }
  EXPECT_FALSE(fs::exists(data_dir()));
  EXPECT_FALSE(fs::exists(home() / ".claude"));
}

// Key and model lose the blanks around them, and the keys of the written JSON come out in
// alphabetical order.
TEST_F(ConfigureTest, ClaudeFromNothing) {
  auto result = configure_tool("claude", "  kvl-key \n", " claude-opus-4-8 ");
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(read_file(claude_settings_path()),
            "{\n"
            "  \"env\": {\n"
            "    \"ANTHROPIC_AUTH_TOKEN\": \"kvl-key\",\n"
            "    \"ANTHROPIC_BASE_URL\": \"https://korvel.ai\",\n"
            "    \"CLAUDE_CODE_ENABLE_GATEWAY_MODEL_DISCOVERY\": \"1\"\n"
            "  },\n"
            "  \"model\": \"claude-opus-4-8\"\n"
            "}\n");
  // The backup's name changes from run to run, so the expected value borrows it from the result;
  // the lines after this check it on its own.
  auto expected = to_json(ToolActionResult{.ok = true,
                                           .tool = "claude",
                                           .detail = "Claude Code configured",
                                           .config_path = claude_settings_path().string(),
                                           .backup_path = result->backup_path});
  EXPECT_EQ(to_json(*result), expected);
  ASSERT_TRUE(result->backup_path);
  // There was no file to copy, so the backup is a marker that records its absence.
  EXPECT_TRUE(result->backup_path->ends_with(".missing"));
  EXPECT_TRUE(fs::exists(*result->backup_path));
}

TEST_F(ConfigureTest, ClaudeKeepsOtherSettings) {
  write_file(claude_settings_path(), R"({
    // user settings
    "env": {"OTHER": "x", "ANTHROPIC_AUTH_TOKEN": "old"},
    "model": "opus",
    "permissions": {"allow": ["Bash"]},
  })");
  ASSERT_TRUE(configure_tool("claude", "new", "gpt-5-5"));
  auto settings = read_json(claude_settings_path());
  EXPECT_EQ(settings["env"]["OTHER"], "x");
  EXPECT_EQ(settings["env"]["ANTHROPIC_AUTH_TOKEN"], "new");
  EXPECT_EQ(settings["model"], "gpt-5-5");
  EXPECT_EQ(settings["permissions"], json::parse(R"({"allow": ["Bash"]})"));
}

// The rows of the table are valid JSON of the wrong shape, each with a fixed message. Text that
// does not parse at all is tried apart, since the parser's own words end that message.
TEST_F(ConfigureTest, RefusedFilesStayByteIdentical) {
  struct Case {
    const char* content;
    const char* error;
  } cases[] = {
      {R"({"env": "x"})", "Config field env must be an object"},
      {R"([1, 2])", "Config root must be a JSON object"},
  };
  for (const auto& c : cases) {
    write_file(claude_settings_path(), c.content);
    auto result = configure_tool("claude", "k", "m");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, c.error);
    EXPECT_EQ(read_file(claude_settings_path()), c.content);
  }
  write_file(claude_settings_path(), "{ broken");
  auto broken = configure_tool("claude", "k", "m");
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().message.starts_with("Refusing to replace invalid config " +
                                                 claude_settings_path().string() + ": "));
  EXPECT_FALSE(fs::exists(tool_backup_dir("claude"))) << "nothing kept for a refused file";
}

TEST_F(ConfigureTest, KiloMergesProviderAndModelState) {
  // The old settings cover the cases of the merge: a foreign provider, an older korvel entry, an
  // agent that is an object, one that is a plain string, and an unrelated key.
  write_file(kilo_config_path(), R"({
    // Kilo settings
    "provider": {
      "other": {"name": "Other"},
      "korvel": {"name": "Old", "options": {"timeout": 5}},
    },
    "agent": {"code": {"model": "other/x", "temperature": 0.5}, "ask": "plain"},
    "theme": "dark",
  })");
  write_file(kilo_model_state_path(), R"({"model": {"code": "x"}, "recent": [1]})");
  auto result = configure_tool("kilo", "kvl", "my-model_1.0");
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->detail, "Kilo Code configured");
  EXPECT_EQ(result->config_path, kilo_config_path().string());

  auto config = read_json(kilo_config_path());
  EXPECT_EQ(config["provider"]["other"], json::parse(R"({"name": "Other"})"));
  auto korvel = config["provider"]["korvel"];
  EXPECT_EQ(korvel["name"], "Korvel");
  EXPECT_EQ(korvel["npm"], "@ai-sdk/openai-compatible");
  // The exact match shows that the old options are replaced and not merged: the timeout of 5 is
  // gone.
  EXPECT_EQ(korvel["options"], json::parse(R"({"apiKey": "kvl", "baseURL": "https://korvel.ai/v1"})"));
  // The catalog, and the chosen model outside it: Kilo refuses a model its provider does not list.
  EXPECT_EQ(korvel["models"].size(), 15u);
  EXPECT_EQ(korvel["models"]["gpt-5-6-sol"], json::parse(R"({"name": "GPT-5.6 Sol"})"));
  EXPECT_EQ(korvel["models"]["my-model_1.0"], json::parse(R"({"name": "my-model_1.0"})"));
  // kilo.jsonc puts the provider before the id, as in "korvel/my-model_1.0", while model.json
  // keeps the two in separate fields.
  EXPECT_EQ(config["model"], "korvel/my-model_1.0");
  EXPECT_EQ(config["small_model"], "korvel/my-model_1.0");
  // An agent that is an object gets the new model and keeps its temperature; the string under
  // "ask" is left alone.
  EXPECT_EQ(config["agent"], json::parse(R"({"ask": "plain",
      "code": {"model": "korvel/my-model_1.0", "temperature": 0.5}})"));
  EXPECT_EQ(config["theme"], "dark");

  auto state = read_json(kilo_model_state_path());
  EXPECT_EQ(state["recent"], json::parse("[1]"));
  ASSERT_EQ(state["model"].size(), 5u);
  for (auto mode : kAgentModes) {
    EXPECT_EQ(state["model"][std::string(mode)],
              json::parse(R"({"modelID": "my-model_1.0", "providerID": "korvel"})"));
  }
  // The backup reported is kilo.jsonc's; model.json got its own.
  ASSERT_TRUE(result->backup_path);
  EXPECT_TRUE(fs::path(*result->backup_path).filename().string().starts_with("config.backup-"));
  EXPECT_TRUE(has_pristine("kilo", "model-state"));
}

// Models of existing agents are changed, but no agent section is made for a config that had none.
TEST_F(ConfigureTest, KiloWithoutAgentAddsNone) {
  ASSERT_TRUE(configure_tool("kilo", "k", "gpt-5-4"));
  EXPECT_FALSE(read_json(kilo_config_path()).contains("agent"));
}

// kilo.jsonc is written before model.json is refused, and it is not rolled back. The caller gets
// an error while the first file already names gpt-5-4.
TEST_F(ConfigureTest, KiloSecondFileFailureLeavesTheFirstConfigured) {
  write_file(kilo_model_state_path(), R"({"model": "flat"})");
  auto result = configure_tool("kilo", "k", "gpt-5-4");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "Config field model must be an object");
  EXPECT_EQ(read_json(kilo_config_path())["model"], "korvel/gpt-5-4");
  EXPECT_EQ(read_file(kilo_model_state_path()), R"({"model": "flat"})");
}

// For these clients the result carries instructions, and config_path holds a place in words or the
// gateway's address. The key must still be given, though nothing is stored.
TEST_F(ConfigureTest, ManualClientsTouchNothing) {
  auto cline = configure_tool("cline", " k ", " gpt-5-5 ");
  ASSERT_TRUE(cline);
  EXPECT_EQ(to_json(*cline).dump(),
            R"({"ok":true,"tool":"cline","detail":"Open Cline settings, choose OpenAI Compatible, )"
            R"(use https://korvel.ai/v1, model gpt-5-5, and paste the key from this app.",)"
            R"("config_path":"VS Code encrypted storage","backup_path":null})");
  auto openai = configure_tool("openai", "k", "claude-sonnet-5");
  ASSERT_TRUE(openai);
  EXPECT_EQ(to_json(*openai).dump(),
            R"({"ok":true,"tool":"openai","detail":"Choose OpenAI Compatible in the client, )"
            R"(use base URL https://korvel.ai/v1, model claude-sonnet-5, and paste the Korvel key.",)"
            R"("config_path":"https://korvel.ai/v1","backup_path":null})");
  EXPECT_EQ(list_names(home()), std::vector<std::string>{});
  EXPECT_FALSE(configure_tool("cline", "", "m"));
}

// Adds the folders of a VS Code installation under the temporary home, found through LOCALAPPDATA.
// The helpers take an application folder (resources/app) and give the places a ripgrep program is
// copied to or from.
class RooTest : public ConfigureTest {
 protected:
  fs::path vscode_root() { return home() / "Local" / "Programs" / "Microsoft VS Code"; }
  fs::path rg_target(const fs::path& app) {
    return app / "node_modules.asar.unpacked/@vscode/ripgrep/bin/rg.exe";
  }
  fs::path rg_first_source(const fs::path& app) {
    return app / "node_modules.asar.unpacked/@vscode/ripgrep-universal/bin/win32-x64/rg.exe";
  }
  // The fallback: an application folder that has only this source still gets its copy, as
  // second_only shows further down.
  fs::path rg_second_source(const fs::path& app) {
    return app / "node_modules/@vscode/ripgrep-universal/bin/win32-x64/rg.exe";
  }
};

TEST_F(RooTest, WritesImportFileAndSetting) {
  // The comment and the trailing comma are here to show how the settings edit treats them. The
  // expected path goes through a JSON dump, so a Windows path with backslashes would match as
  // well.
  write_file(vscode_settings_path(), "{\n  // editor\n  \"editor.fontSize\": 14,\n}");
  write_file(roo_import_path(), R"({"providerProfiles": {"apiConfigs": {"Mine": {}}}})");
  auto result = configure_tool("roo", "kvl", "gpt-5-5");
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->detail, "Roo Code configured");
  EXPECT_EQ(result->config_path, roo_import_path().string());
  ASSERT_TRUE(result->backup_path);
  EXPECT_TRUE(fs::path(*result->backup_path).filename().string().starts_with("import.backup-"));
  // The import file is generated whole. The profile "Mine" is not merged in; the result names an
  // import.backup- copy for the file that was replaced.
  EXPECT_EQ(read_file(roo_import_path()),
            "{\n"
            "  \"globalSettings\": {},\n"
            "  \"providerProfiles\": {\n"
            "    \"apiConfigs\": {\n"
            "      \"Korvel\": {\n"
            "        \"apiProvider\": \"openai\",\n"
            "        \"openAiApiKey\": \"kvl\",\n"
            "        \"openAiBaseUrl\": \"https://korvel.ai/v1\",\n"
            "        \"openAiModelId\": \"gpt-5-5\"\n"
            "      }\n"
            "    },\n"
            "    \"currentApiConfigName\": \"Korvel\"\n"
            "  }\n"
            "}\n");
  // VS Code's settings change in their own text: the comment and the trailing comma stay.
  EXPECT_EQ(read_file(vscode_settings_path()),
            "{\n  // editor\n  \"editor.fontSize\": 14,\n  \"roo-cline.autoImportSettingsPath\": " +
                nlohmann::json(roo_import_path().string()).dump() + ",\n}");
}

// Roo's two files are handled one after the other, each with its own backup. The array is refused
// at the second, so the import file stands and no first copy of the settings exists.
TEST_F(RooTest, SettingsRootNotAnObjectFailsAfterTheImportFile) {
  write_file(vscode_settings_path(), "[]");
  auto result = configure_tool("roo", "k", "m");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "Config root must be a JSON object");
  EXPECT_TRUE(fs::exists(roo_import_path()));
  EXPECT_EQ(read_file(vscode_settings_path()), "[]");
  EXPECT_TRUE(has_pristine("roo", "import"));
  EXPECT_FALSE(has_pristine("roo", "vscode-settings"));
}

// LOCALAPPDATA names a folder that does not exist, so there is no application to look into and the
// ripgrep step does nothing.
TEST_F(RooTest, MissingVsCodeIsNotAnError) {
  ScopedEnv local("LOCALAPPDATA", (home() / "Local").string());
  auto result = configure_tool("roo", "k", "m");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->detail, "Roo Code configured");
}

TEST_F(RooTest, RipgrepIsCopiedIntoEveryApplicationFolderThatLacksIt) {
  ScopedEnv local("LOCALAPPDATA", (home() / "Local").string());
  auto top = vscode_root() / "resources/app";
  auto versioned = vscode_root() / "1a2b3c/resources/app";
  auto second_only = vscode_root() / "2b3c4d/resources/app";
  auto has_target = vscode_root() / "3c4d5e/resources/app";
  write_file(rg_first_source(top), "rg-top");
  write_file(rg_first_source(versioned), "rg-versioned");
  write_file(rg_second_source(second_only), "rg-second");
  write_file(rg_first_source(has_target), "rg-unused");
  fs::create_directories(rg_target(has_target));  // any kind of target prevents the copy
  fs::create_directories(home() / "Local/Programs/other");
#if KORVEL_POSIX_TESTS
  // A second name for the folder 1a2b3c: meeting the same application twice must not fail the run.
  fs::create_directory_symlink(vscode_root() / "1a2b3c", vscode_root() / "linked");
#endif

  auto result = configure_tool("roo", "k", "m");
  ASSERT_TRUE(result) << result.error().message;
  // The detail grows by this part when a copy was made; the second run, which copies nothing,
  // gives the short form.
  EXPECT_EQ(result->detail, "Roo Code configured; VS Code ripgrep compatibility installed");
  EXPECT_EQ(read_file(rg_target(top)), "rg-top");
  EXPECT_EQ(read_file(rg_target(versioned)), "rg-versioned");
  EXPECT_EQ(read_file(rg_target(second_only)), "rg-second");
  EXPECT_TRUE(fs::is_directory(rg_target(has_target)));

  // A second run finds every target in place.
  auto again = configure_tool("roo", "k", "m");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->detail, "Roo Code configured");
}

#if KORVEL_POSIX_TESTS
TEST_F(RooTest, RipgrepCopyFailureStopsBeforeAnyClientFile) {
  ScopedEnv local("LOCALAPPDATA", (home() / "Local").string());
  auto top = vscode_root() / "resources/app";
  // The source lies under ripgrep-universal, so the blocker at ripgrep leaves it readable and just
  // the target's folder cannot be made.
  write_file(rg_first_source(top), "rg");
  // A file where the target's folder must go.
  write_file(top / "node_modules.asar.unpacked/@vscode/ripgrep", "blocker");
  auto result = configure_tool("roo", "k", "m");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "Not a directory");
  // The ripgrep step runs first, so its failure ends the call before the import file or a backup
  // is written.
  EXPECT_FALSE(fs::exists(roo_import_path()));
  EXPECT_FALSE(fs::exists(data_dir()));
}
#endif  // KORVEL_POSIX_TESTS

}  // namespace
}  // namespace korvel
