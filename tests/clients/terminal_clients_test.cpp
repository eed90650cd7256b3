// OpenCode, Qwen Code and pi: their files are edited in their own text, so the user's comments,
// layout and other providers survive connect and restore; the key stays where the client's own
// rule puts it.
#include <gtest/gtest.h>

#include "actions/configure.hpp"
#include "formats/dotenv_read.hpp"
#include "formats/lenient_json.hpp"
#include "clients/registry.hpp"
#include "actions/restore.hpp"
#include "clients/roo.hpp"
#include "actions/status.hpp"
#include "clients/vscode.hpp"
#include "store/data_files.hpp"
#include "support/test_home.hpp"

#if KORVEL_POSIX_TESTS
#include <sys/stat.h>
#endif

namespace korvel {
namespace {

using testing::read_file;
using testing::ScopedEnv;
using testing::write_file;

// Distinct enough that searching a file for it tells whether the key was written there.
constexpr const char* kTerminalKey = "kvl-terminal-secret-key";

fs::path terminal_file(std::string_view tool, std::size_t index) {
  return find_client(tool)->files.at(index).path();
}

// Reads with the lenient parser because the files under test may hold comments and trailing
// commas, and skips a byte order mark. Text that does not parse fails the test and gives a null
// document.
json parsed(const std::string& text) {
  auto document = parse_lenient_json(text, "test", Bom::Skip);
  EXPECT_TRUE(document) << document.error().message;
  return document ? *document : json();
}

// Builds the status rows anew on each call, so the answer reflects the files as they are now. A
// tool without a row fails the test and returns an empty status rather than stopping it.
ToolStatus status_of(std::string_view tool) {
  for (auto& row : tool_statuses()) {
    if (row.id == tool) return row;
  }
  ADD_FAILURE() << "no row " << tool;
  return {};
}

class TerminalClientsTest : public testing::TempHomeTest {};

TEST_F(TerminalClientsTest, FilesFollowEachClientsOwnRule) {
  EXPECT_EQ(terminal_file("opencode", 0), home() / ".config/opencode/opencode.json");
  EXPECT_EQ(terminal_file("opencode", 1), home() / ".local/share/opencode/auth.json");
  EXPECT_EQ(terminal_file("opencode", 2), home() / ".local/share/opencode/korvel.key");
  EXPECT_EQ(terminal_file("qwen", 0), home() / ".qwen/settings.json");
  EXPECT_EQ(terminal_file("qwen", 1), home() / ".qwen/.env");
  EXPECT_EQ(terminal_file("pi", 0), home() / ".pi/agent/models.json");
  EXPECT_EQ(terminal_file("pi", 1), home() / ".pi/agent/settings.json");
  {
    // The variables differ in what they replace. The XDG ones name a parent, and opencode/ is
    // still added below it; QWEN_HOME and PI_CODING_AGENT_DIR name the client's own folder, so the
    // files sit directly in it. The old values return at the end of the block.
    ScopedEnv config("XDG_CONFIG_HOME", (home() / "cfg").string());
    ScopedEnv data("XDG_DATA_HOME", (home() / "data").string());
    ScopedEnv qwen("QWEN_HOME", (home() / "q").string());
    ScopedEnv pi("PI_CODING_AGENT_DIR", (home() / "p").string());
    EXPECT_EQ(terminal_file("opencode", 0), home() / "cfg/opencode/opencode.json");
    EXPECT_EQ(terminal_file("opencode", 1), home() / "data/opencode/auth.json");
    EXPECT_EQ(terminal_file("qwen", 1), home() / "q/.env");
    EXPECT_EQ(terminal_file("pi", 1), home() / "p/settings.json");
  }
  {
    // A relative folder is not a place to write to: the rule's own default stands.
    ScopedEnv config("XDG_CONFIG_HOME", "relative");
    EXPECT_EQ(terminal_file("opencode", 0), home() / ".config/opencode/opencode.json");
  }
  // Only opencode.jsonc there: that one is the config; with both, opencode.json.
  write_file(home() / ".config/opencode/opencode.jsonc", "{}");
  // The .jsonc file is written first on purpose: once opencode.json exists as well, it wins, so
  // the reverse order could not show the .jsonc case.
  EXPECT_EQ(terminal_file("opencode", 0), home() / ".config/opencode/opencode.jsonc");
  write_file(home() / ".config/opencode/opencode.json", "{}");
  EXPECT_EQ(terminal_file("opencode", 0), home() / ".config/opencode/opencode.json");
}

TEST_F(TerminalClientsTest, OpenCodeFromNothing) {
  auto result = configure_tool("opencode", kTerminalKey, "gpt-5-5");
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->detail, "OpenCode configured");
  EXPECT_EQ(result->config_path, terminal_file("opencode", 0).string());
  const std::string config = read_file(terminal_file("opencode", 0));
  EXPECT_EQ(config.find(kTerminalKey), std::string::npos) << "opencode.json is kept in dotfiles repositories";
  // The config refers to the key by file: apiKey holds "{file:...}" with the path of korvel.key,
  // and the key itself is only in that file.
  const json document = parsed(config);
  EXPECT_EQ(document["model"], "korvel/gpt-5-5");
  const json& provider = document["provider"]["korvel"];
  EXPECT_EQ(provider["npm"], "@ai-sdk/openai-compatible");
  EXPECT_EQ(provider["name"], "Korvel");
  // The generic form has forward slashes on every platform, which keeps backslashes out of the
  // "{file:...}" text. The bytes are copied because a u8string does not convert to a plain string.
  const std::u8string key_file = terminal_file("opencode", 2).generic_u8string();
  EXPECT_EQ(provider["options"],
            json({{"baseURL", "https://korvel.ai/v1"},
                  {"apiKey", "{file:" + std::string(key_file.begin(), key_file.end()) + "}"}}));
  EXPECT_EQ(provider["models"].size(), 14u);
  EXPECT_EQ(provider["models"]["claude-opus-4-8"], json({{"name", "Claude Opus 4.8"}}));
  // Besides the parsed values the layout is fixed too: two spaces of indentation, provider before
  // model, and a newline at the end.
  EXPECT_TRUE(config.starts_with("{\n  \"provider\": {\n    \"korvel\": {\n")) << config;
  EXPECT_TRUE(config.ends_with("  \"model\": \"korvel/gpt-5-5\"\n}\n")) << config;

  EXPECT_EQ(read_file(terminal_file("opencode", 2)), std::string(kTerminalKey) + "\n");
  // Readable and writable by the owner alone, since this file holds the plain key.
  EXPECT_MODE(terminal_file("opencode", 2), 0600);
  EXPECT_FALSE(fs::exists(terminal_file("opencode", 1))) << "OpenCode 2 never reads auth.json";

  const ToolStatus row = status_of("opencode");
  EXPECT_TRUE(row.configured);
  EXPECT_TRUE(row.can_restore);
  EXPECT_EQ(row.model, "gpt-5-5");
  EXPECT_EQ(row.base_url, "https://korvel.ai/v1");
}

TEST_F(TerminalClientsTest, AModelOutsideTheCatalogJoinsTheLists) {
  // The catalog gives each client 14 models. A model outside it is appended, which makes 15, so
  // the chosen model is in the list the client reads.
  ASSERT_TRUE(configure_tool("opencode", kTerminalKey, "my-own-model"));
  ASSERT_TRUE(configure_tool("qwen", kTerminalKey, "my-own-model"));
  ASSERT_TRUE(configure_tool("pi", kTerminalKey, "my-own-model"));
  const json opencode = parsed(read_file(terminal_file("opencode", 0)));
  EXPECT_EQ(opencode["provider"]["korvel"]["models"].size(), 15u);
  EXPECT_EQ(opencode["provider"]["korvel"]["models"]["my-own-model"], json({{"name", "my-own-model"}}));
  const json qwen = parsed(read_file(terminal_file("qwen", 0)));
  EXPECT_EQ(qwen["modelProviders"]["openai"].size(), 15u);
  // The entry goes last, and its name is made from the id because there is no label to use. Qwen's
  // entries carry the suffix " (Korvel)", while pi's and OpenCode's do not.
  EXPECT_EQ(qwen["modelProviders"]["openai"].back()["name"], "my-own-model (Korvel)");
  const json pi = parsed(read_file(terminal_file("pi", 0)));
  EXPECT_EQ(pi["providers"]["korvel"]["models"].back(), json({{"id", "my-own-model"}, {"name", "my-own-model"}}));
  for (const char* tool : {"opencode", "qwen", "pi"}) {
    EXPECT_TRUE(status_of(tool).configured) << tool;
    EXPECT_EQ(status_of(tool).model, "my-own-model") << tool;
  }
}

TEST_F(TerminalClientsTest, QwenKeepsTheUsersProvidersAndComments) {
  // The text combines what an edit could spoil: CRLF line ends, four-space indentation, a comment
  // on its own line, one behind a value, and a trailing comma that strict JSON would refuse.
  const std::string settings =
      "{\r\n"
      "    // my providers\r\n"
      "    \"modelProviders\": {\r\n"
      "        \"openai\": [\r\n"
      "            {\"id\": \"mine\", \"baseUrl\": \"https://example.test/v1\", \"envKey\": \"MINE\"} // keep\r\n"
      "        ]\r\n"
      "    },\r\n"
      "    \"model\": {\"name\": \"mine\"},\r\n"
      "}\r\n";
  write_file(terminal_file("qwen", 0), settings);
  // The variable already exists, with export and quotes. The connector has to replace the value in
  // place, without adding a second line.
  write_file(terminal_file("qwen", 1), "# my variables\r\nOTHER=1\r\nexport KORVEL_API_KEY='old'\r\n");
  auto result = configure_tool("qwen", kTerminalKey, "claude-sonnet-5");
  ASSERT_TRUE(result) << result.error().message;
  const std::string written = read_file(terminal_file("qwen", 0));
  EXPECT_EQ(written.find(kTerminalKey), std::string::npos);
  EXPECT_NE(written.find("    // my providers\r\n"), std::string::npos) << written;
  EXPECT_NE(written.find("// keep\r\n"), std::string::npos) << written;
  EXPECT_EQ(written.find("\n", 0), written.find("\r\n") + 1) << "CRLF stays CRLF";
  // Checks each line feed, the inserted lines included: one without a carriage return would leave
  // the file with mixed line ends.
  for (std::size_t at = written.find('\n'); at != std::string::npos; at = written.find('\n', at + 1)) {
    ASSERT_EQ(written[at - 1], '\r') << written;
  }
  const json document = parsed(written);
  // The user's file had neither $version nor security; both were added by the connect.
  EXPECT_EQ(document["$version"], 4);
  EXPECT_EQ(document["model"]["name"], "claude-sonnet-5");
  EXPECT_EQ(document["security"]["auth"]["selectedType"], "openai");
  const json& providers = document["modelProviders"]["openai"];
  // The user's one provider keeps index 0 and the 14 catalog models follow it, which makes 15.
  // ASSERT guards the two index reads below.
  ASSERT_EQ(providers.size(), 15u);
  EXPECT_EQ(providers[0]["id"], "mine");
  EXPECT_EQ(providers[1], json({{"id", "claude-sonnet-4-6"},
                                {"name", "Claude Sonnet 4.6 (Korvel)"},
                                {"baseUrl", "https://korvel.ai/v1"},
                                {"envKey", "KORVEL_API_KEY"}}));
  // The line keeps its place and its export prefix; only the value changed, and this key needs no
  // quotes.
  EXPECT_EQ(read_file(terminal_file("qwen", 1)),
            "# my variables\r\nOTHER=1\r\nexport KORVEL_API_KEY=kvl-terminal-secret-key\r\n");
  EXPECT_MODE(terminal_file("qwen", 1), 0600);
  EXPECT_TRUE(status_of("qwen").configured);
  EXPECT_EQ(status_of("qwen").base_url, "https://korvel.ai/v1");

  // A second connect replaces our entries rather than adding more.
  ASSERT_TRUE(configure_tool("qwen", kTerminalKey, "gpt-5-5"));
  // Again 1 + 14 = 15. Had the entries been appended once more, the count would be 29.
  EXPECT_EQ(parsed(read_file(terminal_file("qwen", 0)))["modelProviders"]["openai"].size(), 15u);

  // Restore: nothing else changed, so the first bytes come back, both files.
  auto restored = restore_tool("qwen");
  ASSERT_TRUE(restored) << restored.error().message;
  EXPECT_EQ(restored->detail, "Original configuration restored");
  // Two connects came before this restore. The text that returns is the one from before the first,
  // not the one between them.
  EXPECT_EQ(read_file(terminal_file("qwen", 0)), settings);
  EXPECT_EQ(read_file(terminal_file("qwen", 1)), "# my variables\r\nOTHER=1\r\nexport KORVEL_API_KEY='old'\r\n");
  EXPECT_FALSE(status_of("qwen").configured);
}

// Qwen's .env as people write it: the key goes in as a variable of its own, every other
// variable reads as before, and restore gives the first bytes back.
TEST_F(TerminalClientsTest, QwenEnvRoundTripsByteForByte) {
  // The middle line looks like an assignment but lies inside CERT's quoted value. An editor that
  // works line by line would change the certificate and leave the key unset.
  const std::string cert = "CERT=\"-----BEGIN-----\nKORVEL_API_KEY=x\n-----END-----\"";
  // The cases cover a last line without a newline, a colon as separator, quoted values that span
  // lines, and an old key in backquotes with a comment behind it. Each has to come back unchanged,
  // down to a missing final newline.
  const std::string texts[] = {
      "OTHER=1",
      "OTHER=1\r\nexport NAME: 'two\r\nlines'",
      cert,
      cert + "\n",
      "export KORVEL_API_KEY='old'",
      "KORVEL_API_KEY=`old\nkey` # mine\nOTHER=1",
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    // Each file is a first state of its own.
    fs::remove_all(data_dir());
    // Removes the whole folder, so settings.json from the round before is gone as well. The stored
    // history goes with the data folder; with it left in place, restore could bring back an
    // earlier round's text.
    fs::remove_all(terminal_file("qwen", 1).parent_path());
    write_file(terminal_file("qwen", 1), text);
    auto result = configure_tool("qwen", kTerminalKey, "claude-sonnet-5");
    ASSERT_TRUE(result) << result.error().message;
    const std::string written = read_file(terminal_file("qwen", 1));
    // Reads the value through the dotenv reader, not by text search, because the key's name may
    // also occur inside another value.
    EXPECT_EQ(dotenv_value(written, "KORVEL_API_KEY"), kTerminalKey) << written;
    // Variables other than the key must have the same value before and after, whatever their
    // quoting.
    for (const auto& a : read_dotenv(text)) {
      if (a.name != "KORVEL_API_KEY") {
        EXPECT_EQ(dotenv_value(written, a.name), a.value) << written;
      }
    }
    EXPECT_TRUE(status_of("qwen").configured);
    auto restored = restore_tool("qwen");
    ASSERT_TRUE(restored) << restored.error().message;
    EXPECT_EQ(read_file(terminal_file("qwen", 1)), text);
  }
}

// A line inside another variable's value is no key: Qwen Code would not see it.
TEST_F(TerminalClientsTest, QwenStatusReadsTheEnvAsQwenDoes) {
  ASSERT_TRUE(configure_tool("qwen", kTerminalKey, "claude-sonnet-5"));
  ASSERT_TRUE(status_of("qwen").configured);
  // settings.json still selects Korvel and the key's text is still in .env, but only as part of
  // CERT's value. The status has to change on that alone.
  write_file(terminal_file("qwen", 1), std::string("CERT=\"-----BEGIN-----\nKORVEL_API_KEY=") + kTerminalKey + "\n-----END-----\"\n");
  EXPECT_FALSE(status_of("qwen").configured);
}

TEST_F(TerminalClientsTest, PiFromNothingAndBack) {
  auto result = configure_tool("pi", kTerminalKey, "gpt-5-4");
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->config_path, terminal_file("pi", 0).string());
  // With no settings file before, the new one holds just these two members.
  EXPECT_EQ(read_file(terminal_file("pi", 1)),
            "{\n  \"defaultProvider\": \"korvel\",\n  \"defaultModel\": \"gpt-5-4\"\n}\n");
  const json models = parsed(read_file(terminal_file("pi", 0)));
  EXPECT_EQ(models["providers"]["korvel"]["baseUrl"], "https://korvel.ai/v1");
  EXPECT_EQ(models["providers"]["korvel"]["api"], "openai-completions");
  EXPECT_EQ(models["providers"]["korvel"]["apiKey"], kTerminalKey);
  EXPECT_EQ(models["providers"]["korvel"]["models"][0], json({{"id", "claude-sonnet-4-6"}, {"name", "Claude Sonnet 4.6"}}));
  // pi's key stands in models.json itself, so that is the file limited to its owner.
  EXPECT_MODE(terminal_file("pi", 0), 0600);
  const ToolStatus row = status_of("pi");
  EXPECT_TRUE(row.configured);
  EXPECT_EQ(row.model, "gpt-5-4");

  ASSERT_TRUE(restore_tool("pi"));
  // Neither file existed before the connect, so going back means deleting them, not leaving empty
  // objects behind.
  EXPECT_FALSE(fs::exists(terminal_file("pi", 0)));
  EXPECT_FALSE(fs::exists(terminal_file("pi", 1)));
  EXPECT_FALSE(status_of("pi").configured);
  // The stored first state outlives the restore, so restoring stays possible although nothing is
  // configured.
  EXPECT_TRUE(status_of("pi").can_restore);
}

// What the client or the user did between connect and restore stays; only ours goes.
TEST_F(TerminalClientsTest, RestoreKeepsWhatTheClientWroteSince) {
  // One client file's way through a connect, a later change and a restore. `first` is the text
  // before the connect, `rewrite` edits what the connector wrote, and `kept` lists pieces that
  // must survive, comments included.
  struct Case {
    const char* tool;
    std::size_t file;
    std::string first;
    // The client's own rewrite after connect: a change to the text the connector wrote.
    std::string (*rewrite)(const std::string&);
    // Must hold after restore.
    std::vector<std::string> kept;
  };
  const Case cases[] = {
      {"pi", 1, "{\n\t// mine\n\t\"theme\": \"dark\"\n}\n",
       [](const std::string& text) {
         // pi wrote the user's pick of model in its own file.
         std::string out = text;
         // Goes in before the last brace. The comma leads because the member in front of it has
         // none behind it.
         out.insert(out.rfind('}'), "\t,\"lastChangelogVersion\": \"1.0\"\n");
         return out;
       },
       {"\t// mine\n", "\"theme\": \"dark\"", "\"lastChangelogVersion\": \"1.0\""}},
      {"opencode", 0, "{\n  // my config\n  \"theme\": \"opencode\",\n  \"provider\": {\"other\": {\"npm\": \"x\"}}\n}\n",
       [](const std::string& text) {
         std::string out = text;
         // Goes in before the user's first member, so the comma comes after the new one.
         out.insert(out.find("\"theme\""), "\"autoupdate\": false,\n  ");
         return out;
       },
       {"  // my config\n", "\"autoupdate\": false", "\"other\": {\"npm\": \"x\"}"}},
      {"qwen", 0, "{\n  /* qwen */\n  \"ui\": {\"theme\": \"dark\"}\n}\n",
       [](const std::string& text) {
         std::string out = text;
         out.insert(out.find("\"ui\""), "\"general\": {\"vimMode\": true},\n  ");
         return out;
       },
       {"  /* qwen */\n", "\"vimMode\": true", "\"ui\": {\"theme\": \"dark\"}"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool);
    const fs::path path = terminal_file(c.tool, c.file);
    write_file(path, c.first);
    ASSERT_TRUE(configure_tool(c.tool, kTerminalKey, "gpt-5-5"));
    // From here the file differs from what the connector wrote. Restore can no longer put the old
    // bytes back without losing the change, so it has to take out its own members one by one.
    write_file(path, c.rewrite(read_file(path)));
    auto result = restore_tool(c.tool);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->detail, "Korvel settings removed; later changes kept");
    const std::string now = read_file(path);
    for (const auto& piece : c.kept) EXPECT_NE(now.find(piece), std::string::npos) << piece << "\n" << now;
    // Not a single mention may remain: provider entries, the chosen model and addresses all
    // contain this word.
    EXPECT_EQ(now.find("korvel"), std::string::npos) << now;
    EXPECT_FALSE(status_of(c.tool).configured);
    // keep false: the first state byte for byte.
    ASSERT_TRUE(restore_tool(c.tool, false));
    // Works after an earlier restore, because the first state is still stored. The rewrite made in
    // between is dropped this time.
    EXPECT_EQ(read_file(path), c.first);
  }
}

TEST_F(TerminalClientsTest, NoKeyLeftInAnyClientFileAfterRestore) {
  // A sign-in of the user's own in auth.json. Neither the connect nor the restore may touch it, so
  // it is compared byte for byte at the end.
  write_file(terminal_file("opencode", 1), R"({"anthropic": {"type": "oauth", "refresh": "r", "access": "a"}})");
  for (const char* tool : {"opencode", "qwen", "pi"}) {
    ASSERT_TRUE(configure_tool(tool, kTerminalKey, "claude-sonnet-5")) << tool;
    ASSERT_TRUE(restore_tool(tool)) << tool;
  }
  EXPECT_EQ(read_file(terminal_file("opencode", 1)), R"({"anthropic": {"type": "oauth", "refresh": "r", "access": "a"}})");
  for (const auto& entry : fs::recursive_directory_iterator(home())) {
    // Searches every regular file under the home, not just the registered ones, so a stray copy
    // would be found too. The connector's own data folder is left out, as it is not a client's
    // file.
    if (!entry.is_regular_file() || entry.path().string().starts_with(data_dir().string())) continue;
    EXPECT_EQ(read_file(entry.path()).find(kTerminalKey), std::string::npos) << entry.path();
  }
}

TEST_F(TerminalClientsTest, RefusedFilesStayAsTheyAre) {
  // Covers text that does not parse, a root that is not an object, and a member of the wrong type
  // where the connector would have to add its own. The error is looked for as part of the message,
  // so the message may say more.
  struct Case {
    const char* tool;
    std::size_t file;
    const char* text;
    std::string error;
  } cases[] = {
      {"opencode", 0, "{\"model\": ", "Refusing to replace invalid config "},
      {"qwen", 0, "[1, 2]", "Config root must be a JSON object"},
      {"qwen", 0, "{\"model\": \"qwen3\"}", "Config field model must be an object"},
      {"pi", 0, "{\"providers\": [] }", "Config field providers must be an object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + c.text);
    // Several cases use the same tool, so the home is emptied to keep one case's files out of the
    // next.
    fs::remove_all(home());
    fs::create_directories(home());
    const fs::path path = terminal_file(c.tool, c.file);
    write_file(path, c.text);
    auto result = configure_tool(c.tool, kTerminalKey, "gpt-5-5");
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().message.find(c.error), std::string::npos) << result.error().message;
    EXPECT_EQ(read_file(path), c.text);
    // The client's other files must not exist afterwards. With qwen, for example, a refused
    // settings.json must leave no .env with the key: the check has to come before the first write.
    for (const auto& file : find_client(c.tool)->files) {
      if (file.path() != path) {
        EXPECT_FALSE(fs::exists(file.path())) << "nothing written after a refused file";
      }
    }
  }
}

TEST_F(TerminalClientsTest, AByteOrderMarkIsKeptAndSkipped) {
  // The three bytes of the UTF-8 mark. They must stay at the very start, and the parser has to
  // pass over them.
  const std::string bom = "\xEF\xBB\xBF";
  write_file(terminal_file("pi", 1), bom + "{\n  \"theme\": \"light\"\n}\n");
  ASSERT_TRUE(configure_tool("pi", kTerminalKey, "gpt-5-5"));
  // The new members go behind the last one, which gains a comma, and take over its two-space
  // indentation.
  EXPECT_EQ(read_file(terminal_file("pi", 1)),
            bom + "{\n  \"theme\": \"light\",\n  \"defaultProvider\": \"korvel\",\n  \"defaultModel\": \"gpt-5-5\"\n}\n");
  EXPECT_TRUE(status_of("pi").configured);
  ASSERT_TRUE(restore_tool("pi"));
  EXPECT_EQ(read_file(terminal_file("pi", 1)), bom + "{\n  \"theme\": \"light\"\n}\n");
}

TEST_F(TerminalClientsTest, VsCodeSettingsKeepCommentsAndIndentation) {
  const std::string first =
      "{\n"
      "    // editor\n"
      "    \"editor.fontSize\": 14,\n"
      "    \"files.eol\": \"\\n\"\n"
      "}\n";
  write_file(vscode_settings_path(), first);
  ASSERT_TRUE(configure_tool("roo", kTerminalKey, "gpt-5-5"));
  // Roo needs one setting here, the path of its import file. Dumping the path as JSON adds the
  // quotes and escapes backslashes, so the expected text holds on Windows too.
  EXPECT_EQ(read_file(vscode_settings_path()),
            "{\n"
            "    // editor\n"
            "    \"editor.fontSize\": 14,\n"
            "    \"files.eol\": \"\\n\",\n"
            "    \"roo-cline.autoImportSettingsPath\": " +
                json(path_text(roo_import_path())).dump() +
                "\n"
                "}\n");
  ASSERT_TRUE(restore_tool("roo"));
  // Nothing changed since the connect, so the comma added after files.eol goes as well and the
  // bytes match.
  EXPECT_EQ(read_file(vscode_settings_path()), first);

  // After a user edit, restore keeps the edit and the comments.
  ASSERT_TRUE(configure_tool("roo", kTerminalKey, "gpt-5-5"));
  std::string edited = read_file(vscode_settings_path());
  // Replaces the first "14", which is the font size. The import path comes on a later line, so
  // digits in it are not hit.
  edited.replace(edited.find("14"), 2, "16");
  write_file(vscode_settings_path(), edited);
  ASSERT_TRUE(restore_tool("roo"));
  // The edited value stays, while the connector's line and the comma before it are gone.
  EXPECT_EQ(read_file(vscode_settings_path()),
            "{\n"
            "    // editor\n"
            "    \"editor.fontSize\": 16,\n"
            "    \"files.eol\": \"\\n\"\n"
            "}\n");
}

TEST_F(TerminalClientsTest, CopilotIsConfiguredByHand) {
  // Succeeds without writing: the result carries shell lines for the user to add. The key appears
  // as "<your key>", so the text shown does not reveal the one passed in.
  auto result = configure_tool("copilot", kTerminalKey, "gpt-5-5");
  ASSERT_TRUE(result);
  EXPECT_EQ(to_json(*result).dump(),
            R"({"ok":true,"tool":"copilot","detail":"Add to your shell profile: )"
#if KORVEL_POSIX_TESTS
            R"(export COPILOT_PROVIDER_BASE_URL=https://korvel.ai/v1\nexport COPILOT_MODEL=gpt-5-5\n)"
            R"(export COPILOT_PROVIDER_API_KEY=<your key>",)"
#else
            R"($env:COPILOT_PROVIDER_BASE_URL = \"https://korvel.ai/v1\"\n$env:COPILOT_MODEL = \"gpt-5-5\"\n)"
            R"($env:COPILOT_PROVIDER_API_KEY = \"<your key>\"",)"
#endif
            R"("config_path":"shell environment","backup_path":null})");
  // No file was written, so there is no first state either, and the restore below has to fail.
  EXPECT_EQ(testing::list_names(home()), std::vector<std::string>{});
  auto restored = restore_tool("copilot");
  ASSERT_FALSE(restored);
  EXPECT_EQ(restored.error().message, "No managed config to restore for copilot");
}

}  // namespace
}  // namespace korvel
