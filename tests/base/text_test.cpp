/*
 * Fixes how text is trimmed, checked as UTF-8, repaired, cut and searched for control characters.
 * Bytes outside ASCII are written as escapes, so a row shows exactly what goes in.
 */
#include "base/text.hpp"

#include <gtest/gtest.h>

namespace korvel {
namespace {

TEST(TrimTest, RemovesUnicodeWhiteSpaceOnly) {
  struct Case {
    const char* input;
    const char* expected;
  } cases[] = {
      {"  en  ", "en"},
      {"en\n", "en"},
      {"\t\r\n key \x0B\x0C", "key"},
      {"\xC2\xA0nbsp\xC2\xA0", "nbsp"},                   // U+00A0
      {"\xE3\x80\x80ideographic\xE3\x80\x80", "ideographic"},  // U+3000
      {"\xE2\x80\xA8line\xE2\x80\xA9", "line"},           // U+2028, U+2029
      {"\xC2\x85next", "next"},                           // U+0085
      {"\xE2\x80\x8Bzero-width", "\xE2\x80\x8Bzero-width"},  // U+200B is not White_Space
      {"a b", "a b"},
      {"   ", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(trim(c.input), c.expected) << c.input;
}

TEST(Utf8Test, ValidatesAndReplaces) {
  EXPECT_TRUE(is_valid_utf8("plain \xD0\x96 \xF0\x9F\x98\x80"));
  EXPECT_FALSE(is_valid_utf8("\xFF"));
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));  // surrogate
  EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));      // overlong
  // The literals are split so that b is not read as another hex digit of the escape.
  EXPECT_EQ(utf8_lossy("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  // The count is in scalars, not bytes: 2 keeps four bytes here, where two bytes would be one
  // letter.
  EXPECT_EQ(first_scalars("\xD0\x96\xD0\x96\xD0\x96", 2), "\xD0\x96\xD0\x96");
}

TEST(Utf8Test, OneReplacementPerMaximalInvalidSubpart) {
  // U+FFFD in UTF-8. A cut-off start that could still have become a character, such as E2 82,
  // gives one; bytes that cannot belong together, such as E0 80, give one each.
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string input;
    std::string expected;
  } cases[] = {
      {"\xE2\x82", r},                       // a truncated euro sign is one subpart
      {"\xE2\x82" "a", r + "a"},
      {"\xF0\x9F\x98", r},                   // three of four bytes
      {"\xF0\x9F\x98\xF0\x9F\x98\x80", r + "\xF0\x9F\x98\x80"},
      {"\xE0\x80", r + r},                   // E0 80 can start no sequence: two subparts
      {"\xED\xA0\x80", r + r + r},           // surrogates never start one either
      {"\xC0\xAF", r + r},
      {"\x80\x80", r + r},
      {"\xF4\x90\x80\x80", r + r + r + r},   // past U+10FFFF
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_lossy(c.input), c.expected) << ::testing::PrintToString(c.input);
}

TEST(TextTest, ControlCharacters) {
  // The last letter holds the byte 0x96, which must not be taken for the control code U+0096.
  EXPECT_FALSE(has_control_character("kvl-abc \xD0\x96"));
  // The length 3 keeps the zero byte and the b after it in the string.
  for (std::string bad : {std::string("a\0b", 3), std::string("a\tb"), std::string("a\x1F"), std::string("\x7F")}) {
    EXPECT_TRUE(has_control_character(bad)) << ::testing::PrintToString(bad);
  }
}

}  // namespace
}  // namespace korvel
