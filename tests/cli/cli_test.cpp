// The command-line program, run as a real child process.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/test_home.hpp"

namespace korvel {
namespace {

// A path as it appears inside a JSON string: Windows backslashes come escaped.
std::string json_text(const fs::path& path) {
  // The JSON library does the escaping, and the quotes it puts at both ends are cut off again:
  // C:\a dumps as 7 characters, of which the middle 5, C:\\a, are kept.
  std::string quoted = nlohmann::json(path.string()).dump();
  return quoted.substr(1, quoted.size() - 2);
}

using testing::read_file;
using testing::run_cli;
using testing::write_file;

// Also used by a test at the end of the file: unnamed namespaces reopened in one source file are
// the same namespace.
class CliTest : public testing::TempHomeTest {};

TEST_F(CliTest, PrintsCompactJsonOnOneLine) {
  auto r = run_cli({"invoke", "default_korvel_model"});
  EXPECT_EQ(r.exit_code, 0);
  // The result is JSON, so a string comes out with its quotes, followed by a single newline.
  EXPECT_EQ(r.out, "\"claude-sonnet-5\"\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(CliTest, ReadsArgumentsFromStandardInput) {
  // The lone dash makes the program take the argument object from standard input, which is the
  // second parameter of run_cli.
  auto r = run_cli({"invoke", "set_ui_language", "-"}, R"({"lang": " zh "})");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "null\n");
  // The value is stored trimmed and without a newline at the end.
  EXPECT_EQ(read_file(data_dir() / "ui-language.txt"), "zh");
}

TEST_F(CliTest, FailingCommandPrintsItsErrorTextAndExitsOne) {
  // With a plain file at the data folder's path, the language file cannot be created below it, so
  // a well-formed call still fails.
  write_file(data_dir(), "a file where the folder belongs");
  auto r = run_cli({"invoke", "set_ui_language", R"({"lang":"en"})"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
#if KORVEL_POSIX_TESTS
  EXPECT_EQ(r.err, "Not a directory\n");  // the system's own text
#endif

  // The data folder is still blocked here, yet the error is about the argument: arguments are
  // checked before the disk is touched.
  auto missing = run_cli({"invoke", "set_ui_language", "{}"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.err, "Command set_ui_language needs the argument lang as a string\n");
}

TEST_F(CliTest, UsageErrorsExitTwo) {
  // Exit code 2 means the call itself was wrong, 1 that a command ran into an error. Arguments
  // that are not a JSON object count as the first kind, while an object lacking a member, as in
  // the test above, counts as the second.
  const std::vector<std::vector<std::string>> calls = {
      {"invoke"},
      {"run", "default_korvel_model"},
      {"invoke", "no_such_command"},
      {"invoke", "default_korvel_model", "[1]"},
      {"invoke", "default_korvel_model", "{not json"},
      {"invoke", "default_korvel_model", "{}", "extra"},
  };
  for (const auto& args : calls) {
    auto r = run_cli(args);
    EXPECT_EQ(r.exit_code, 2) << ::testing::PrintToString(args);
    EXPECT_EQ(r.out, "");
    // Only the two ends are compared, so the reason between them may be reworded without touching
    // this test.
    EXPECT_TRUE(r.err.starts_with("korvel-connector-cli: ")) << r.err;
    EXPECT_TRUE(r.err.ends_with("\nRun 'korvel-connector-cli --help' for more.\n")) << r.err;
  }
}

TEST_F(CliTest, HelpAndVersion) {
  auto version = run_cli({"--version"});
  EXPECT_EQ(version.exit_code, 0);
  // The version is spelled out, so raising the program's version means changing this line too.
  EXPECT_EQ(version.out, "korvel-connector-cli 0.1.3\n");
  // The window's command names are for scripts: invoke's help lists them, the people's does not.
  auto help = run_cli({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_EQ(help.out.find("default_korvel_base_url"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("'invoke --help'"), std::string::npos) << help.out;
  auto invoke_help = run_cli({"invoke", "--help"});
  EXPECT_EQ(invoke_help.exit_code, 0);
  // The newlines and the indent make sure the name is an entry of the list, not a mention in a
  // sentence.
  EXPECT_NE(invoke_help.out.find("\n  default_korvel_base_url\n"), std::string::npos);
}

}  // namespace
}  // namespace korvel

namespace korvel {
namespace {

class CliConnectorTest : public testing::TempHomeTest {};

TEST_F(CliConnectorTest, ConfigureAndRestoreThroughTheCommandTable) {
  // The comment and the trailing comma are not strict JSON. Configure has to read them all the
  // same, and restore has to bring back these exact bytes, which a parsed and rewritten file would
  // not have.
  testing::write_file(home() / ".claude/settings.json", "{\"theme\": \"dark\", // mine\n}");
  auto configured = testing::run_cli(
      {"invoke", "connector_configure_tool", R"({"tool":"claude","apiKey":"kvl-1","model":"gpt-5-5"})"});
  ASSERT_EQ(configured.exit_code, 0) << configured.err;
  // Compared only up to the opening quote of backup_path; the path itself is left open.
  EXPECT_TRUE(configured.out.starts_with(
      R"({"ok":true,"tool":"claude","detail":"Claude Code configured","config_path":")" +
      json_text(home() / ".claude" / "settings.json") + R"(","backup_path":")"))
      << configured.out;

  auto restored = testing::run_cli({"invoke", "connector_restore_tool", R"({"tool":"claude"})"});
  ASSERT_EQ(restored.exit_code, 0) << restored.err;
  // A restore reports an empty config_path, and its backup_path names the pristine copy it went
  // back to.
  EXPECT_EQ(restored.out, R"({"ok":true,"tool":"claude","detail":"Original configuration restored",)"
                          R"("config_path":"","backup_path":")" +
                              json_text(data_dir() / "tool-backups" / "claude" / "settings.pristine") +
                              "\"}\n");
  EXPECT_EQ(testing::read_file(home() / ".claude/settings.json"), "{\"theme\": \"dark\", // mine\n}");
}

TEST_F(CliConnectorTest, ConfigureNeedsEveryArgument) {
  auto r = testing::run_cli({"invoke", "connector_configure_tool", R"({"tool":"claude","apiKey":"k"})"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "Command connector_configure_tool needs the argument model as a string\n");
  // All three arguments are present, so the refusal is about the tool: this command does not take
  // codex, which has commands of its own.
  auto refused = testing::run_cli(
      {"invoke", "connector_configure_tool", R"({"tool":"codex","apiKey":"k","model":"m"})"});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.err, "Unsupported tool: codex\n");
}

}  // namespace
}  // namespace korvel

namespace korvel {
namespace {

class CliCodexTest : public testing::TempHomeTest {
 protected:
  // Runs one command in a fresh process with nothing on standard input. State passes from one call
  // to the next only through the files in the temporary home.
  testing::ProcessResult invoke(const std::string& name, const std::string& args) {
    // No Secret Service: the key store fails quietly, as connect allows.
    return testing::run_cli({"invoke", name, args}, {},
                            {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"}});
  }
};

TEST_F(CliCodexTest, OptionalArgumentsTakeDefaultsOnlyWhenAbsentOrNull) {
  struct Case {
    std::string args;
    // What codex_get_status must report afterwards. An empty string is a value of its own and
    // selects the loopback URL, unlike null or a missing member, and a slash at the end of a given
    // URL is dropped.
    std::string base_url;
  } cases[] = {
      {R"({"apiKey":"kvl-1"})", "https://korvel.ai/v1"},
      {R"({"apiKey":"kvl-1","openaiBaseUrl":null,"model":null})", "https://korvel.ai/v1"},
      {R"({"apiKey":"kvl-1","openaiBaseUrl":""})", "http://127.0.0.1:18441/v1"},
      {R"({"apiKey":"kvl-1","openaiBaseUrl":"https://gw.example/v1/"})", "https://gw.example/v1"},
  };
  // The rows share one home, so each connect after the first has to replace the URL left by the
  // row before.
  for (const auto& c : cases) {
    auto r = invoke("codex_connect", c.args);
    ASSERT_EQ(r.exit_code, 0) << c.args << ": " << r.err;
    EXPECT_NE(r.out.find(R"("model":"claude-sonnet-5")"), std::string::npos) << r.out;
    auto status = invoke("codex_get_status", "{}");
    EXPECT_EQ(status.out, R"({"connected":true,"config_path":")" +
                              json_text(home() / ".codex" / "config.toml") +
                              R"(","model":"claude-sonnet-5","base_url":")" + c.base_url +
                              R"(","can_restore":true})" + "\n")
        << c.args;
  }
  // A missing key passes the argument check, because apiKey may be absent or null, and is refused
  // by the command itself. A number is stopped earlier, by the type check, hence the different
  // wording.
  auto missing_key = invoke("codex_connect", "{}");
  EXPECT_EQ(missing_key.exit_code, 1);
  EXPECT_EQ(missing_key.err, "Korvel API key is required\n");
  auto wrong_type = invoke("codex_connect", R"({"apiKey":42})");
  EXPECT_EQ(wrong_type.exit_code, 1);
  EXPECT_EQ(wrong_type.err, "Command codex_connect takes the argument apiKey as a string or null\n");
}

// Disconnecting without an earlier connect is a success with no result, so a script may call it at
// any time.
TEST_F(CliCodexTest, DisconnectWithNothingToRestoreIsNull) {
  auto r = invoke("codex_disconnect", "{}");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "null\n");
}

#if KORVEL_POSIX_TESTS
TEST_F(CliTest, NoSecretServiceMeansNullAndTheLegacyFileStays) {
  write_file(data_dir() / "api-key.txt", "kvl-legacy\n");
  auto r = run_cli({"invoke", "saved_korvel_api_key"}, {},
                   {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"}, {"DISPLAY", std::nullopt}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The store refused it, so the key is still returned and the file is kept.
  EXPECT_EQ(r.out, "\"kvl-legacy\"\n");
  // The file may go only once the key store holds the key; removing it here would lose the sole
  // copy.
  EXPECT_EQ(read_file(data_dir() / "api-key.txt"), "kvl-legacy\n");

  // With the file gone and the store out of reach no key is left to find, which is reported as
  // null and not as a failure.
  fs::remove(data_dir() / "api-key.txt");
  auto none = run_cli({"invoke", "saved_korvel_api_key"}, {},
                      {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"}, {"DISPLAY", std::nullopt}});
  EXPECT_EQ(none.out, "null\n");
}
#endif  // KORVEL_POSIX_TESTS

}  // namespace
}  // namespace korvel
