#include "commands/commands.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/test_home.hpp"

namespace korvel {
namespace {

using testing::write_file;

class CommandsTest : public testing::TempHomeTest {};

TEST_F(CommandsTest, RequiredArgumentMustBeAString) {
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
  EXPECT_EQ(invoke_command("saved_ui_language", R"({"anything":true})"), R"("en")");
}

TEST_F(CommandsTest, UnknownNamesAndNonObjectArgumentsAreRefused) {
  auto unknown = prepare_command("Default_korvel_model", "{}");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().kind, PrepareError::UnknownCommand);
  EXPECT_EQ(unknown.error().message, "Unknown command: Default_korvel_model");
  for (const char* args : {"[]", "\"x\"", "{", ""}) {
    auto bad = prepare_command("default_korvel_model", args);
    ASSERT_FALSE(bad) << args;
    EXPECT_EQ(bad.error().kind, PrepareError::NotAnObject);
  }
}

TEST_F(CommandsTest, DefaultsAreConstants) {
  write_file(data_dir() / "last-model.txt", "gpt-5-5");
  EXPECT_EQ(invoke_command("default_korvel_model", "{}"), R"("claude-sonnet-5")");
  EXPECT_EQ(invoke_command("saved_korvel_model", "{}"), R"("gpt-5-5")");
  EXPECT_EQ(invoke_command("default_korvel_base_url", "{}"), R"("https://korvel.ai/v1")");
}

TEST_F(CommandsTest, ThreadsFollowTheTable) {
  for (const auto& name : command_names()) {
    auto prepared = prepare_command(
        name, R"({"lang":"en","tool":"x","apiKey":"k","model":"m","version":"v","action":"restore"})");
    ASSERT_TRUE(prepared) << name;
    bool worker = name.starts_with("connector_");
    EXPECT_EQ(prepared->thread, worker ? CommandThread::Worker : CommandThread::Window) << name;
  }
}

// Every command that takes a key refuses one that could not be a key before anything is
// written; the window's remember never fails, it only keeps no such key.
TEST_F(CommandsTest, KeysNoClientCouldReadAreRefusedByEveryCommand) {
  const std::string form = "A Korvel API key has no spaces, quotes, backslashes, $ or backquotes: paste it again";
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
    EXPECT_EQ(invoke_command("remember_korvel_api_key", nlohmann::json{{"apiKey", key.key}}.dump()), "null");
  }
  EXPECT_FALSE(fs::exists(home() / ".qwen"));
  EXPECT_FALSE(fs::exists(home() / ".codex"));
  EXPECT_FALSE(fs::exists(data_dir()));
}

}  // namespace
}  // namespace korvel
