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
      ASSERT_FALSE(checked) << c.key;
      EXPECT_EQ(checked.error().message, *c.refusal) << c.key;
      EXPECT_EQ(checked.error().kind, ErrorKind::InvalidInput);
    }
  }
}

}  // namespace
}  // namespace korvel
