/*
 * Checks how each client's status row is derived from its files in a temporary home and from what
 * fake programs answer when probed. Tests write configuration by hand or through configure_tool
 * and codex_connect, then read the rows from tool_statuses or call a client's configured rule
 * directly. Rows are a snapshot, so a test that changes files or programs must fetch them again
 * before looking. The tests that install fake programs are shell scripts and are built only under
 * KORVEL_POSIX_TESTS.
 */
#include "actions/status.hpp"

#include <gtest/gtest.h>

#include "clients/claude.hpp"
#include "actions/codex.hpp"
#include "clients/codex/codex_paths.hpp"
#include "clients/codex/config_block.hpp"
#include "actions/configure.hpp"
#include "formats/json_lookup.hpp"
#include "clients/kilo.hpp"
#include "actions/restore.hpp"
#include "clients/roo.hpp"
#include "clients/tool_files.hpp"
#include "clients/vscode.hpp"
#include "store/data_files.hpp"
#include "support/fake_programs.hpp"

namespace korvel {
namespace {

using testing::write_file;

class StatusTest : public testing::FakeProgramsTest {
 protected:
  std::vector<ToolStatus> rows() { return tool_statuses(); }
  // Builds the whole list afresh on every call, so it sees files written since the last one. An
  // unknown id gives a default ToolStatus instead of a failure, so a mistyped id shows up only as
  // unexpected field values.
  ToolStatus row(const std::string& id) {
    for (const auto& r : tool_statuses()) {
      if (r.id == id) return r;
    }
    return {};
  }
};

TEST_F(StatusTest, NothingInstalledStillListsTenRowsInOrder) {
  auto list = rows();
  ASSERT_EQ(list.size(), 10u);
  std::vector<std::string> ids, labels;
  for (const auto& r : list) ids.push_back(r.id), labels.push_back(r.label);
  // The order matters beyond display: tests below address rows by index, such as list[2] for Kilo
  // and list[4] for Cline. A client inserted in the middle shifts those indexes.
  EXPECT_EQ(ids, (std::vector<std::string>{"codex", "claude", "kilo", "roo", "cline", "openai",
                                           "opencode", "qwen", "pi", "copilot"}));
  EXPECT_EQ(labels, (std::vector<std::string>{"Codex", "Claude Code", "Kilo Code", "Roo Code", "Cline",
                                              "Other OpenAI apps", "OpenCode", "Qwen Code", "pi",
                                              "GitHub Copilot CLI"}));
  for (const auto& r : list) {
    // The entry for other OpenAI apps has no program to look for, so it counts as installed even
    // on an empty machine.
    EXPECT_EQ(r.installed, r.id == "openai") << r.id;
    EXPECT_FALSE(r.configured) << r.id;
    EXPECT_FALSE(r.can_restore) << r.id;
    EXPECT_EQ(r.manual, r.id == "cline" || r.id == "openai" || r.id == "copilot") << r.id;
  }
  // Comparing the dumped text pins the key order as well as the values, and shows that an unset
  // model or base URL is written as null rather than left out.
  EXPECT_EQ(to_json(list[9]).dump(),
            R"({"id":"copilot","label":"GitHub Copilot CLI","installed":false,"configured":false,)"
            R"("config_path":"shell environment","can_restore":false,"manual":true,"detail":"Installs )"
            R"(Copilot CLI; it takes Korvel from three environment variables.","model":null,"base_url":null,)"
            R"("kept_connected":false,"can_check":false})");
  EXPECT_EQ(to_json(list[5]).dump(),
            R"({"id":"openai","label":"Other OpenAI apps","installed":true,"configured":false,)"
            R"("config_path":"https://korvel.ai/v1","can_restore":false,"manual":true,"detail":"Use the Korvel )"
            R"(endpoint in any OpenAI-compatible client without changing global environment variables.",)"
            R"("model":null,"base_url":null,"kept_connected":false,"can_check":false})");
  for (const auto& r : list) EXPECT_FALSE(r.kept_connected) << r.id;
  // The watchdog's flag keeps Codex connected, and only Codex.
  write_file(connected_flag_path(), "connected");
  // The rows are fetched again because list was taken before the flag existed.
  for (const auto& r : rows()) EXPECT_EQ(r.kept_connected, r.id == "codex") << r.id;
  EXPECT_EQ(list[4].config_path, "VS Code encrypted storage");
  EXPECT_EQ(list[1].config_path, claude_settings_path().string());
  EXPECT_EQ(list[3].config_path, roo_import_path().string());
}

// Claude counts as configured only with the exact base URL, a token and a model that are not
// blank, and the discovery variable set to the string "1". A trailing slash on the URL or a
// numeric 1 is enough to fail.
TEST_F(StatusTest, ClaudeRule) {
  const std::string good_env =
      R"("ANTHROPIC_BASE_URL": "https://korvel.ai", "ANTHROPIC_AUTH_TOKEN": "k", "CLAUDE_CODE_ENABLE_GATEWAY_MODEL_DISCOVERY": "1")";
  // The second case carries a comment and trailing commas and still passes, so the settings are
  // read leniently. Text that cannot be parsed, or a root that is not an object, gives false
  // rather than an error.
  struct Case {
    std::string content;
    bool configured;
  } cases[] = {
      {"{\"env\": {" + good_env + "}, \"model\": \"x\"}", true},
      {"// comment\n{\"env\": {" + good_env + ",}, \"model\": \"x\",}", true},
      {"{\"env\": {" + good_env + "}}", false},
      {"{\"env\": {" + good_env + "}, \"model\": \"  \"}", false},
      {R"({"env": {"ANTHROPIC_BASE_URL": "https://korvel.ai/", "ANTHROPIC_AUTH_TOKEN": "k", "CLAUDE_CODE_ENABLE_GATEWAY_MODEL_DISCOVERY": "1"}, "model": "x"})", false},
      {R"({"env": {"ANTHROPIC_BASE_URL": "https://korvel.ai", "ANTHROPIC_AUTH_TOKEN": "k", "CLAUDE_CODE_ENABLE_GATEWAY_MODEL_DISCOVERY": 1}, "model": "x"})", false},
      {R"({"env": {"ANTHROPIC_BASE_URL": "https://korvel.ai", "ANTHROPIC_AUTH_TOKEN": " ", "CLAUDE_CODE_ENABLE_GATEWAY_MODEL_DISCOVERY": "1"}, "model": "x"})", false},
      {"{ broken", false},
      {"[]", false},
  };
  for (const auto& c : cases) {
    write_file(claude_settings_path(), c.content);
    EXPECT_EQ(claude_configured(), c.configured) << c.content;
  }
}

// Kilo's answer combines two files: the config must name the provider, with at least one model,
// and use it for both model and small_model, and neither an agent nor the saved model state may
// point elsewhere.
TEST_F(StatusTest, KiloRule) {
  const std::string provider =
      R"("provider": {"korvel": {"npm": "@ai-sdk/openai-compatible", "options": {"baseURL": "https://korvel.ai/v1", "apiKey": "k"}, "models": {"m": {}}}})";
  // Each case varies one thing from the passing first one. "korvel/" fails because no model
  // follows the slash. An agent entry without a model, or one that is not an object, does not
  // count against the config. A state file that is not JSON is ignored, but a readable one fails
  // if a mode names another provider or holds a plain string such as "korvel/m" in place of an
  // object.
  struct Case {
    std::string config;
    std::optional<std::string> state;
    bool configured;
  } cases[] = {
      {"{" + provider + R"(, "model": "korvel/m", "small_model": "korvel/m"})", std::nullopt, true},
      {"{" + provider + R"(, "model": "korvel/", "small_model": "korvel/m"})", std::nullopt, false},
      {"{" + provider + R"(, "model": "korvel/m"})", std::nullopt, false},
      {"{" + provider + R"(, "model": "korvel/m", "small_model": "korvel/m", "agent": {"code": {"model": "other/x"}}})",
       std::nullopt, false},
      {"{" + provider + R"(, "model": "korvel/m", "small_model": "korvel/m", "agent": {"code": {"temperature": 1}, "ask": "x"}})",
       std::nullopt, true},
      {"{" + provider + R"(, "model": "korvel/m", "small_model": "korvel/m"})", "{ not json", true},
      {"{" + provider + R"(, "model": "korvel/m", "small_model": "korvel/m"})",
       R"({"model": {"plan": {"providerID": "openai", "modelID": "x"}}})", false},
      {"{" + provider + R"(, "model": "korvel/m", "small_model": "korvel/m"})", R"({"model": {"plan": "korvel/m"}})",
       false},
      {"{" + provider + R"(, "model": "korvel/m", "small_model": "korvel/m"})",
       R"({"model": {"code": {"providerID": "korvel", "modelID": "m"}}})", true},
      {R"({"provider": {"korvel": {"npm": "@ai-sdk/openai-compatible", "options": {"baseURL": "https://korvel.ai/v1", "apiKey": "k"}, "models": {}}}, "model": "korvel/m", "small_model": "korvel/m"})",
       std::nullopt, false},
  };
  for (const auto& c : cases) {
    write_file(kilo_config_path(), c.config);
    // Clears the state left by the previous case, so that nullopt really means no state file.
    // Removing a file that is not there is not an error.
    fs::remove(kilo_model_state_path());
    if (c.state) write_file(kilo_model_state_path(), *c.state);
    EXPECT_EQ(kilo_configured(), c.configured) << c.config << " / " << c.state.value_or("-");
  }
}

TEST_F(StatusTest, RooRule) {
  // Writes a valid import file once; the cases below change only the VS Code setting that points
  // to it.
  ASSERT_TRUE(configure_tool("roo", "k", "m"));
  EXPECT_TRUE(roo_configured());
  const std::string import = roo_import_path().string();
  // The native separator is a wide character on Windows, hence the cast before it goes into a
  // narrow string.
  const std::string separator(1, static_cast<char>(fs::path::preferred_separator));
  std::string doubled = import;
  // The insertion point is the separator itself, so two more make three in a row: on POSIX,
  // "/x/.roo-code" becomes "/x///.roo-code". It must still count as the same path.
  doubled.insert(doubled.find(separator + ".roo-code"), separator + separator);
  std::string upper = import;
  // The 9 is the length of ".roo-code". Only letter case changes, and that alone makes it a
  // different path.
  upper.replace(upper.find(".roo-code"), 9, ".ROO-CODE");
  struct Case {
    std::string setting;
    bool configured;
  } cases[] = {
      {import, true},
      {doubled, true},
      {upper, false},
      {(home() / "elsewhere/korvel-import.json").string(), false},
  };
  for (const auto& c : cases) {
    // Building the settings through the JSON library escapes the backslashes of a Windows path,
    // which pasting the text into a literal would not.
    nlohmann::json settings = {{"roo-cline.autoImportSettingsPath", c.setting}};
    write_file(vscode_settings_path(), settings.dump());
    EXPECT_EQ(roo_configured(), c.configured) << c.setting;
  }
  fs::remove(roo_import_path());
  // The setting is correct again here, so the missing import file is the only possible reason for
  // false.
  write_file(vscode_settings_path(), nlohmann::json{{"roo-cline.autoImportSettingsPath", import}}.dump());
  EXPECT_FALSE(roo_configured()) << "the file must exist";
}

// The comparison works on text alone, and none of these paths need exist. "/a//b/" equals "/a/b"
// once repeats and the trailing separator are dropped, while letter case and the leading slash
// still count: "a/b" is not "/a/b".
TEST(SamePathTextTest, EitherSlashRepeatsAndTrailingSeparatorsDoNotCount) {
  EXPECT_TRUE(same_path_text("C:\\Users\\me\\.roo-code\\korvel-import.json", "C:/Users/me/.roo-code/korvel-import.json"));
  EXPECT_TRUE(same_path_text("/a//b/", "/a/b"));
  EXPECT_FALSE(same_path_text("/a/B", "/a/b"));
  EXPECT_FALSE(same_path_text("a/b", "/a/b"));
}

TEST_F(StatusTest, ConfiguredAndRestorableFollowTheFiles) {
  ASSERT_TRUE(configure_tool("claude", "k", "m"));
  ASSERT_TRUE(configure_tool("kilo", "k", "m"));
  // Codex is not connected through codex_connect here; a config that opens with the start marker
  // and names a model is enough for its row to read as configured.
  write_file(codex_config_path(), std::string(kCodexStartMarker) + "\nmodel = \"gpt-5-5\"\n");
  auto list = rows();
  EXPECT_TRUE(list[0].configured);
  EXPECT_TRUE(list[1].configured && list[1].can_restore);
  EXPECT_TRUE(list[2].configured && list[2].can_restore);
  ASSERT_TRUE(restore_tool("claude"));
  EXPECT_FALSE(row("claude").configured);
  // Restoring keeps the record of the first state, so the client stays restorable after it is no
  // longer configured.
  EXPECT_TRUE(row("claude").can_restore);
}

// What each card says the client uses: whatever its files name, Korvel's or not.
TEST_F(StatusTest, ModelAndBaseUrlAreWhatTheFilesNameNow) {
  // For Kilo, the part before the first slash selects the provider whose URL is shown. The
  // "korvel/" prefix is cut from the model, so "korvel/m" shows as "m", but "lab/korvel/x" stays
  // whole because its provider is lab. A model without a slash has no provider and so no URL. A
  // value of the wrong type, such as the number 5, reads as null, and the repeated Codex key is
  // invalid TOML, which loses both values. The first Qwen case starts with a UTF-8 byte order
  // mark, which must not stop the parse.
  struct Case {
    std::string id;
    fs::path path;
    std::string content;
    std::optional<std::string> model, base_url;
  } cases[] = {
      {"claude", claude_settings_path(),
       R"({"env": {"ANTHROPIC_BASE_URL": "https://api.example"}, "model": "opus"})", "opus",
       "https://api.example"},
      {"claude", claude_settings_path(), R"({"model": 5})", std::nullopt, std::nullopt},
      {"kilo", kilo_config_path(),
       R"({"provider": {"korvel": {"options": {"baseURL": "https://korvel.ai/v1"}}}, "model": "korvel/m"})",
       "m", "https://korvel.ai/v1"},
      {"kilo", kilo_config_path(),
       R"({"provider": {"lab": {"options": {"baseURL": "http://lab:8000"}}}, "model": "lab/korvel/x"})",
       "lab/korvel/x", "http://lab:8000"},
      {"kilo", kilo_config_path(), R"({"model": "plain"})", "plain", std::nullopt},
      {"codex", codex_config_path(), "model = \"o3\"\nmodel = \"twice\"\n", std::nullopt, std::nullopt},
      {"codex", codex_config_path(),
       "model = \"o3\"\nmodel_provider = \"lab\"\n[model_providers.lab]\nbase_url = \"http://lab/v1\"\n",
       "o3", "http://lab/v1"},
      {"codex", codex_config_path(), "model = \"o3\"\n", "o3", std::nullopt},
      {"roo", roo_import_path(),
       R"({"providerProfiles": {"currentApiConfigName": "Mine", "apiConfigs": {"Mine": {"openAiModelId": "qwen", "openAiBaseUrl": "http://lab"}}}})",
       "qwen", "http://lab"},
      {"opencode", home() / ".config/opencode/opencode.json",
       R"({"provider": {"lab": {"options": {"baseURL": "http://lab/v1"}}}, "model": "lab/big"})",
       "lab/big", "http://lab/v1"},
      {"qwen", home() / ".qwen/settings.json",
       "\xEF\xBB\xBF{\"model\": {\"name\": \"q3\"}, \"modelProviders\": {\"openai\": [{\"id\": \"q3\", \"baseUrl\": \"http://lab/v1\"}]}}",
       "q3", "http://lab/v1"},
      {"qwen", home() / ".qwen/settings.json", R"({"model": {"name": "q3"}})", "q3", std::nullopt},
      {"pi", home() / ".pi/agent/settings.json", R"({"defaultProvider": "lab", "defaultModel": "m1"})",
       "m1", std::nullopt},
  };
  // Cases for the same client overwrite one file in turn, while files of earlier clients stay in
  // place; row picks out the one under test.
  for (const auto& c : cases) {
    write_file(c.path, c.content);
    const ToolStatus status = row(c.id);
    EXPECT_EQ(status.model, c.model) << c.content;
    EXPECT_EQ(status.base_url, c.base_url) << c.content;
  }

  // Connects over the last Codex case, whose file named "o3", so the row must now show the new
  // model and URL.
  ASSERT_TRUE(codex_connect("https://korvel.ai/v1", "gpt-5-5", "k"));
  EXPECT_EQ(row("codex").model, "gpt-5-5");
  EXPECT_EQ(row("codex").base_url, "https://korvel.ai/v1");
}

TEST_F(StatusTest, RooRestorableWhenOnlyTheImportFileWasWritten) {
  // VS Code settings that cannot be parsed make configuring fail after the import file has been
  // written. The record made for that file is enough to offer a restore.
  write_file(vscode_settings_path(), "{ broken");
  ASSERT_FALSE(configure_tool("roo", "k", "m"));
  auto roo = row("roo");
  EXPECT_FALSE(roo.configured);
  EXPECT_TRUE(roo.can_restore);
}

TEST_F(StatusTest, KiloRestorableOnlyByItsConfigCopy) {
  ASSERT_TRUE(configure_tool("kilo", "k", "m"));
  // The model state's marker is still there, yet the row looks only at the config's record when it
  // decides can_restore.
  fs::remove(missing_marker_path("kilo", "config"));
  EXPECT_FALSE(row("kilo").can_restore);
}

#if KORVEL_POSIX_TESTS
TEST_F(StatusTest, ProgramsAndExtensionsMakeClientsInstalled) {
  // The script succeeds only when its first argument is --version, so this also checks which
  // argument the probe passes.
  add_program("codex", "[ \"$1\" = --version ] && exit 0; exit 1");
  add_program("claude", "exit 2");
  // The listing mixes letter case, a carriage return, surrounding spaces and a last line without a
  // newline. Kilo and Cline must be found all the same, so ids are trimmed and compared without
  // regard to case; Roo is not listed and stays uninstalled.
  add_program("code", "[ \"$1\" = --list-extensions ] || exit 1\n"
                      "printf 'KiloCode.Kilo-Code\\r\\n  saoudrizwan.claude-dev  \\nother.ext'");
  auto list = rows();
  EXPECT_TRUE(list[0].installed);
  EXPECT_FALSE(list[1].installed) << "exit code 2";
  EXPECT_TRUE(list[2].installed) << "mixed case still matches";
  EXPECT_FALSE(list[3].installed);
  EXPECT_TRUE(list[4].installed);
}

// The probes run at once; each answer still belongs to its own row.
TEST_F(StatusTest, TerminalClientsByTheirPrograms) {
  add_program("opencode", "[ \"$1\" = --version ] && echo 1.19.5");
  // A program that exists but exits with an error counts as not installed.
  add_program("qwen", "exit 3");
  // pi prints its version on standard error.
  add_program("pi", "[ \"$1\" = --version ] && echo 0.73.1 >&2");
  add_program("copilot", "echo 1.0.102");
  auto list = rows();
  EXPECT_TRUE(list[6].installed);
  EXPECT_FALSE(list[7].installed);
  EXPECT_TRUE(list[8].installed);
  EXPECT_TRUE(list[9].installed);
  // Debian's pi computes digits of π and answers --version too.
  add_program("pi", "printf 'pi (CLN 1.3.6)\\nWritten by Bruno Haible and Richard B. Kreckel.\\n'");
  // Exit code 0 is not enough for pi: what it prints must also fit. The new script replaces the
  // earlier one, and row probes again.
  EXPECT_FALSE(row("pi").installed);
}

TEST_F(StatusTest, FailingExtensionListingMeansNoExtensions) {
  // The extension id is printed before the failing exit, so this shows that the output is
  // discarded when the exit code is not 0.
  add_program("code", "echo kilocode.kilo-code; exit 1");
  auto list = rows();
  EXPECT_FALSE(list[2].installed);
}
#endif  // KORVEL_POSIX_TESTS

}  // namespace
}  // namespace korvel
