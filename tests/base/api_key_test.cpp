/*
 * Checks the rules for an API key and a model id, table by table. check_api_key judges a key as it
 * stands, while read_api_key and read_model trim first and hand back the trimmed value or an
 * error. Both tests share the message constants, so a key refused by the checker must get the same
 * text through the reader.
 */
#include "base/api_key.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace korvel {
namespace {

const std::string kControl = "Korvel API key contains a control character";
const std::string kForm = "A Korvel API key has no spaces, quotes, backslashes, $ or backquotes: paste it again";
const std::string kLong = "A Korvel API key is at most 1024 characters";

TEST(ApiKeyTest, OneRuleForEveryKey) {
  struct Case {
    std::string key;
    // Empty when the key must be accepted. The rows also fix which refusal wins: 1025 spaces break
    // both the form and the length rule and get kForm, so length comes last.
    std::optional<std::string> refusal;
  } cases[] = {
      {"kvl-AZaz09_.-~+/=:@#%&*()[]{}<>,;!?|^", std::nullopt},
      {"kvl-ключ", std::nullopt},
      {"\xE2\x80\x8Bkvl", std::nullopt},  // U+200B is not white space
      {std::string(1024, 'k'), std::nullopt},
      {std::string(1025, 'k'), kLong},
      {"hello world", kForm},
      {"kvl-it's", kForm},
      {"kvl-\"x\"", kForm},
      {"kvl\\x", kForm},
      {"kvl-$(id)", kForm},
      {"kvl-${HOME}", kForm},
      {"kvl-`id`", kForm},
      {"kvl\xC2\xA0x", kForm},      // U+00A0
      {"kvl\xE3\x80\x80x", kForm},  // U+3000
      {"kvl\xE2\x80\xA8x", kForm},  // U+2028
      {std::string(1025, ' '), kForm},
      // The control-character check comes first.
      {"kvl\tx", kControl},
      {"kvl x\x01", kControl},
      {"kvl'\x7F", kControl},
      {std::string(1030, 'k') + "\n", kControl},
  };
  for (const auto& c : cases) {
    auto checked = check_api_key(c.key);
    if (!c.refusal) {
      EXPECT_TRUE(checked) << c.key << ": " << checked.error().message;
    } else {
      // ASSERT leaves the test here, since the error read below exists only for a refused key.
      ASSERT_FALSE(checked) << c.key;
      EXPECT_EQ(checked.error().message, *c.refusal) << c.key;
      EXPECT_EQ(checked.error().kind, ErrorKind::InvalidInput);
    }
  }
}

// Every key reader trims first and needs something left; the model rules differ by client.
TEST(ApiKeyTest, SettingsReadersTrimAndHoldEachRule) {
  // The last row splits its literal because \x01a would be read as the single character 0x1A.
  struct KeyCase {
    std::string given;
    std::optional<std::string> key;
    std::string refusal;
  } keys[] = {
      {"  kvl-abc \n", "kvl-abc", ""},
      {"", std::nullopt, "Korvel API key is required"},
      {" \t\n", std::nullopt, "Korvel API key is required"},
      {" kvl a ", std::nullopt, kForm},
      {" kvl\x01" "a", std::nullopt, kControl},
  };
  for (const auto& c : keys) {
    auto read = read_api_key(c.given);
    if (c.key) {
      ASSERT_TRUE(read) << c.given;
      EXPECT_EQ(*read, *c.key);
    } else {
      ASSERT_FALSE(read) << c.given;
      EXPECT_EQ(read.error().message, c.refusal) << c.given;
    }
  }
  struct ModelCase {
    std::string given;
    ModelRule rule;
    // Empty when the id must be refused. PlainId refuses an empty id, spaces inside and a slash;
    // AnyOrDefault turns a blank into claude-sonnet-5 and lets a slash through.
    std::optional<std::string> model;
  } models[] = {
      {" claude-sonnet-5 ", ModelRule::PlainId, "claude-sonnet-5"},
      {"gpt_5.1-X", ModelRule::PlainId, "gpt_5.1-X"},
      {"", ModelRule::PlainId, std::nullopt},
      {"Claude Sonnet 5", ModelRule::PlainId, std::nullopt},
      {"model/name", ModelRule::PlainId, std::nullopt},
      {"", ModelRule::AnyOrDefault, "claude-sonnet-5"},
      {"  ", ModelRule::AnyOrDefault, "claude-sonnet-5"},
      {" any model/name ", ModelRule::AnyOrDefault, "any model/name"},
  };
  for (const auto& c : models) {
    auto read = read_model(c.given, c.rule);
    if (c.model) {
      ASSERT_TRUE(read) << c.given;
      EXPECT_EQ(*read, *c.model);
    } else {
      ASSERT_FALSE(read) << c.given;
      EXPECT_EQ(read.error().message, "Invalid model id") << c.given;
    }
  }
}

}  // namespace
}  // namespace korvel
