/*
 * Tests the command table by which the window calls the connector: a name and JSON text go in, and
 * JSON text or an error message comes out. prepare_command() checks the name and the shape of the
 * arguments and tells the thread; invoke_command() also runs the body. Several tests then look at
 * the data folder and the clients' folders, since a refused call must leave nothing behind. The
 * last two deal with keys: bad ones are refused before anything is written, and error texts do not
 * repeat them.
 */
#include "commands/commands.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/test_home.hpp"

namespace korvel {
namespace {

using nlohmann::json;
using testing::ScopedEnv;
using testing::write_file;

class CommandsTest : public testing::TempHomeTest {};

TEST_F(CommandsTest, RequiredArgumentMustBeAString) {
  // Absent, null, a number and an array all give the same message; nothing is converted to a
  // string.
  for (const char* args : {R"({})", R"({"lang":null})", R"({"lang":5})", R"({"lang":["en"]})"}) {
    auto outcome = invoke_command("set_ui_language", args);
    ASSERT_FALSE(outcome) << args;
    EXPECT_EQ(outcome.error(), "Command set_ui_language needs the argument lang as a string");
  }
  EXPECT_FALSE(fs::exists(data_dir())) << "the body never ran";
}

TEST_F(CommandsTest, ExtraMembersAreIgnored) {
  auto outcome = invoke_command("set_ui_language", R"({"lang":"en","extra":[1,2]})");
  ASSERT_TRUE(outcome);
  EXPECT_EQ(*outcome, "null");
  // Results are JSON text, so a string comes back with its quotes and a command with nothing to
  // say answers null.
  EXPECT_EQ(invoke_command("saved_ui_language", R"({"anything":true})"), R"("en")");
}

TEST_F(CommandsTest, UnknownNamesAndNonObjectArgumentsAreRefused) {
  // Differs from a real command only in its capital letter: names are matched exactly.
  auto unknown = prepare_command("Default_korvel_model", "{}");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().kind, PrepareError::UnknownCommand);
  EXPECT_EQ(unknown.error().message, "Unknown command: Default_korvel_model");
  // An array, a string, cut-off JSON and empty text all count as not an object; there is no
  // separate kind for text that does not parse.
  for (const char* args : {"[]", "\"x\"", "{", ""}) {
    auto bad = prepare_command("default_korvel_model", args);
    ASSERT_FALSE(bad) << args;
    EXPECT_EQ(bad.error().kind, PrepareError::NotAnObject);
  }
}

TEST_F(CommandsTest, DefaultsAreConstants) {
  // The saved model differs from the default, which shows that the default does not read this
  // file.
  write_file(data_dir() / "last-model.txt", "gpt-5-5");
  EXPECT_EQ(invoke_command("default_korvel_model", "{}"), R"("claude-sonnet-5")");
  EXPECT_EQ(invoke_command("saved_korvel_model", "{}"), R"("gpt-5-5")");
  EXPECT_EQ(invoke_command("default_korvel_base_url", "{}"), R"("https://korvel.ai/v1")");
}

// The window's model is its own: Codex's last-model.txt, which the watchdog reconnects with,
// is never touched by it.
TEST_F(CommandsTest, TheWindowsModelIsKeptApartFromCodexs) {
  EXPECT_EQ(invoke_command("saved_ui_model", "{}"), "null");
  EXPECT_FALSE(fs::exists(data_dir())) << "a read creates nothing";
  write_file(data_dir() / "last-model.txt", "gpt-5-5");
  // A blank model, be it empty or just white space, is accepted without an error and then ignored.
  for (const char* blank : {R"({"model":""})", R"({"model":" \n"})"}) {
    EXPECT_EQ(invoke_command("remember_korvel_model", blank), "null") << blank;
  }
  EXPECT_FALSE(fs::exists(data_dir() / "ui-model.txt")) << "a blank model is not kept";
  EXPECT_EQ(invoke_command("remember_korvel_model", R"({"model":" claude-opus-5\t"})"), "null");
  // The space in front and the tab behind are trimmed before the model is stored.
  EXPECT_EQ(testing::read_file(data_dir() / "ui-model.txt"), "claude-opus-5");
  EXPECT_EQ(invoke_command("saved_ui_model", "{}"), R"("claude-opus-5")");
  // Codex's file still holds the value from above, though the window's model changed.
  EXPECT_EQ(invoke_command("saved_korvel_model", "{}"), R"("gpt-5-5")");
  auto missing = invoke_command("remember_korvel_model", "{}");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Command remember_korvel_model needs the argument model as a string");
}

TEST_F(CommandsTest, ThreadsFollowTheTable) {
  for (const auto& name : command_names()) {
    // Holds the arguments of all commands at once. Each takes what it needs and the rest is
    // ignored, so one text can prepare the whole table.
    auto prepared = prepare_command(
        name, R"({"lang":"en","tool":"x","apiKey":"k","model":"m","version":"v","action":"restore"})");
    ASSERT_TRUE(prepared) << name;
    // The key check waits on the network: a worker's, whatever its name.
    bool worker = name.starts_with("connector_") || name == "check_korvel_api_key";
    EXPECT_EQ(prepared->thread, worker ? CommandThread::Worker : CommandThread::Window) << name;
  }
}

// Every command that takes a key refuses one that could not be a key before anything is
// written; the window's remember never fails, it only keeps no such key.
TEST_F(CommandsTest, KeysNoClientCouldReadAreRefusedByEveryCommand) {
  const std::string form = "A Korvel API key has no spaces, quotes, backslashes, $ or backquotes: paste it again";
  // The long key is one character over the limit of 1024. The last one has a space as well as a
  // control character, and the control character decides the message. Its hyphen also ends the
  // \x01 escape, as a b right behind it would be read as another hex digit.
  struct Key {
    std::string key;
    std::string refusal;
  } keys[] = {
      {" hello world ", form},
      {"kvl-it's", form},
      {"kvl-$(touch pwned)", form},
      {"kvl-`id`", form},
      {"kvl\\x\"", form},
      {std::string(1025, 'k'), "A Korvel API key is at most 1024 characters"},
      {"kvl a\x01-b", "Korvel API key contains a control character"},
  };
  // The arguments lack apiKey, which the loop adds. The commands both write and preview, and
  // either kind must refuse the key with the same text.
  struct Command {
    const char* name;
    nlohmann::json args;
  } commands[] = {
      {"connector_configure_tool", {{"tool", "qwen"}, {"model", "m"}}},
      {"codex_connect", nlohmann::json::object()},
      {"codex_preview", nlohmann::json::object()},
      {"connector_preview_change", {{"action", "configure"}, {"tool", "claude"}, {"model", "m"}}},
      {"connector_preview_change", {{"action", "codex_connect"}}},
  };
  for (const auto& key : keys) {
    for (const auto& command : commands) {
      SCOPED_TRACE(std::string(command.name) + " " + command.args.dump() + " " + key.key);
      nlohmann::json args = command.args;
      args["apiKey"] = key.key;
      auto outcome = invoke_command(command.name, args.dump());
      ASSERT_FALSE(outcome) << *outcome;
      EXPECT_EQ(outcome.error(), key.refusal);
    }
    // Gives null even for a key that the commands above refuse.
    EXPECT_EQ(invoke_command("remember_korvel_api_key", nlohmann::json{{"apiKey", key.key}}.dump()), "null");
  }
  // Checked once after all calls, so this covers the refused commands and the remember calls
  // together.
  EXPECT_FALSE(fs::exists(home() / ".qwen"));
  EXPECT_FALSE(fs::exists(home() / ".codex"));
  EXPECT_FALSE(fs::exists(data_dir()));
}

// People paste a key where a name belongs. An error text names a value only when it cannot be
// a key: not by its look, and none the connector knows (a key it wrote, the one given, the
// variable's). Version ids are always named.
TEST_F(CommandsTest, ErrorTextsNeverQuoteAKey) {
  ScopedEnv variable("KORVEL_API_KEY", "variableplainkey");
  // Keys with nothing key-like in their look: only knowing them keeps them out.
  const std::string written = "writtenplainkey";
  // Connecting a client is how the connector comes to know this key. The one in api-key.txt and
  // the one in the variable are two further sources.
  ASSERT_TRUE(invoke_command("connector_configure_tool",
                             json{{"tool", "claude"}, {"apiKey", written}, {"model", "m"}}.dump()));
  write_file(data_dir() / "api-key.txt", "legacyplainkey\n");
  const std::string hidden = "(not shown: it may be a key)";
  // Some values are hidden by their look, such as "kvl-0123456789" and "sk-0123", others because
  // they are known. "givenplainkey" is hidden only where it is the apiKey of the same call;
  // "nosuch" beside that key is still named. A version with a control character is hidden too,
  // while "later" and "1765700000-2" are shown.
  struct Case {
    std::string command;
    json args;
    std::string error;
  } cases[] = {
      {written, json::object(), "Unknown command: " + hidden},
      {"kvl-0123456789", json::object(), "Unknown command: " + hidden},
      {"connector_install_tool", {{"tool", written}}, "Unsupported tool: " + hidden},
      {"connector_history", {{"tool", "legacyplainkey"}}, "Unsupported tool: " + hidden},
      {"connector_diff_version", {{"tool", "variableplainkey"}, {"version", "first"}}, "Unsupported tool: " + hidden},
      {"connector_configure_tool", {{"tool", "givenplainkey"}, {"apiKey", "givenplainkey"}, {"model", "m"}},
       "Unsupported tool: " + hidden},
      {"connector_configure_tool", {{"tool", "nosuch"}, {"apiKey", "givenplainkey"}, {"model", "m"}},
       "Unsupported tool: nosuch"},
      {"connector_restore_tool", {{"tool", written}}, "No managed config to restore for " + hidden},
      {"connector_preview_change", {{"action", written}}, "Unknown action: " + hidden},
      {"connector_preview_change", {{"action", "givenplainkey"}, {"apiKey", "givenplainkey"}},
       "Unknown action: " + hidden},
      {"connector_preview_change", {{"action", "wipe"}}, "Unknown action: wipe"},
      {"connector_preview_change", {{"action", "restore"}, {"tool", "sk-0123"}},
       "No managed config to restore for " + hidden},
      {"connector_preview_change", {{"action", "restore_version"}, {"tool", "claude"}, {"version", written}},
       "No version " + hidden + " of claude"},
      {"connector_restore_version", {{"tool", "claude"}, {"version", "\x1b[2J"}}, "No version " + hidden + " of claude"},
      {"connector_diff_version", {{"tool", "claude"}, {"version", "1765700000-2"}}, "No version 1765700000-2 of claude"},
      {"connector_diff_version", {{"tool", "claude"}, {"version", "later"}}, "No version later of claude"},
  };
  for (const auto& c : cases) {
    auto outcome = invoke_command(c.command, c.args.dump());
    ASSERT_FALSE(outcome) << c.command << c.args.dump();
    EXPECT_EQ(outcome.error(), c.error) << c.command << c.args.dump();
  }
}

}  // namespace
}  // namespace korvel
