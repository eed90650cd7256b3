/*
 * Checks the string escapes of TOML, JSON and dotenv from both sides: what the writers produce and
 * what the readers make of sound and broken text. The two content decoders are lenient: they
 * return a value even for malformed input and report through a flag whether it was strictly valid.
 * read_toml_string instead takes a whole quoted token, gives no value for a bad one and moves an
 * index past a good one. Round trips tie writers to readers, so an escape changed on one side has
 * to be matched on the other.
 */
#include "formats/string_literals.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "formats/dotenv_read.hpp"

namespace korvel {
namespace {

const std::string kEsc(1, '\x1b');
const std::string kSmile = "\xF0\x9F\x98\x80";         // U+1F600
const std::string kReplacement = "\xEF\xBF\xBD";       // U+FFFD

TEST(StringLiteralsTest, TomlBasicStringEscapes) {
  struct Case {
    std::string text;
    std::string written;
  } cases[] = {
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"tab\tnl\ncr\rbs\bff\f", "\"tab\\tnl\\ncr\\rbs\\bff\\f\""},
      {std::string("\x01\x1F\x7F", 3), "\"\\u0001\\u001F\\u007F\""},
      {std::string("\0x", 2), "\"\\u0000x\""},
      {"\xD0\x96 " + kSmile, "\"\xD0\x96 " + kSmile + "\""},
  };
  for (const auto& c : cases) EXPECT_EQ(toml_basic_string(c.text), c.written) << c.written;
}

// What is escaped reads back as it was, strictly, in every reader of both syntaxes.
TEST(StringLiteralsTest, EscapedTextReadsBack) {
  const std::string texts[] = {
      "", "plain", "\"quoted\" \\path\\", std::string("\0\x01\x1f\x7f", 4), "\b\t\n\f\r", "\xD0\x96 " + kSmile,
      "\\u0041 stays", "ends with \\",
  };
  for (const auto& text : texts) {
    // False after a decoder has run would mean that the escaped text was readable only by
    // leniency.
    bool strict = true;
    EXPECT_EQ(decode_json_content(escape_basic(text), strict), text);
    EXPECT_TRUE(strict) << escape_basic(text);
    EXPECT_EQ(decode_toml_basic_content(escape_basic(text), false, strict), text);
    EXPECT_TRUE(strict) << escape_basic(text);
    // The tail makes sure that the reader stops right behind the closing quote and leaves the rest
    // to its caller.
    const std::string written = toml_basic_string(text) + " = 1";
    std::size_t i = 0;
    EXPECT_EQ(read_toml_string(written, i), text);
    EXPECT_EQ(written.substr(i), " = 1");
  }
}

struct DecodeCase {
  const char* name;
  std::string raw;
  std::string value;
  bool strict;
};

TEST(StringLiteralsTest, JsonContentReadsLeniently) {
  const DecodeCase cases[] = {
      {"short escapes and the slash", R"(\b\f\n\r\t\"\\\/)", "\b\f\n\r\t\"\\/", true},
      {"\\u in either case", R"(\u00e9\u00C9)", "\xC3\xA9\xC3\x89", true},
      {"a surrogate pair is one scalar", R"(\uD83D\uDE00)", kSmile, true},
      {"a high surrogate alone", R"(\uD83Dx)", kReplacement + "x", false},
      {"a high surrogate before another high one", R"(\uD83D\uD83D)", kReplacement + kReplacement, false},
      {"a low surrogate alone", R"(\uDE00)", kReplacement, false},
      {"\\u short of four digits stays", R"(\u12G4)", "\\u12G4", false},
      {"\\u at the end", R"(x\u)", "x\\u", false},
      {"JSON has no \\U", R"(\U0001F600)", "U0001F600", false},
      {"an unknown escape gives its letter", R"(\q\e)", "qe", false},
      {"a lone backslash at the end", "a\\", "a\\", false},
      {"a raw control character", "a\tb", "a\tb", false},
      {"DEL and UTF-8 may stand raw", "\x7F\xD0\x96", "\x7F\xD0\x96", true},
  };
  for (const auto& c : cases) {
    bool strict = true;
    EXPECT_EQ(decode_json_content(c.raw, strict), c.value) << c.name;
    EXPECT_EQ(strict, c.strict) << c.name;
  }
}

// The multiline argument decides whether raw line breaks and a line-ending backslash are valid.
// For the latter the blank before the backslash stays, and the breaks and blanks up to the next
// text go, even over several lines, leaving "a b".
TEST(StringLiteralsTest, TomlContentReadsLeniently) {
  struct Case {
    const char* name;
    std::string raw;
    bool multiline;
    std::string value;
    bool strict;
  } cases[] = {
      {"short escapes and \\e", R"(\b\t\n\f\r\"\\\e)", false, "\b\t\n\f\r\"\\" + kEsc, true},
      {"\\u and \\U", R"(\u00E9\U0001F600)", false, "\xC3\xA9" + kSmile, true},
      {"a surrogate", R"(\uD800)", false, kReplacement, false},
      {"beyond U+10FFFF", R"(\U00110000)", false, kReplacement, false},
      {"\\U short of eight digits stays", R"(\U0000004)", false, "\\U0000004", false},
      {"TOML has no \\/", R"(a\/b)", false, "a/b", false},
      {"a raw tab may stand, a line break only in a multi-line string", "a\tb\nc", false, "a\tb\nc", false},
      {"raw line breaks in a multi-line string", "a\r\nb", true, "a\r\nb", true},
      {"DEL must be escaped", "\x7F", false, "\x7F", false},
      {"a line-ending backslash drops the break and the blanks after it", "a \\  \r\n \n\t b", true, "a b", true},
      {"a backslash before blanks that end no line is an unknown escape", "a\\ b", true, "a b", false},
      {"a line-ending backslash means nothing in a single-line string", "a\\\nb", false, "a\nb", false},
  };
  for (const auto& c : cases) {
    bool strict = true;
    EXPECT_EQ(decode_toml_basic_content(c.raw, c.multiline, strict), c.value) << c.name;
    EXPECT_EQ(strict, c.strict) << c.name;
  }
}

// The Codex merge reads keys as toml++ does: what toml++ cannot read is no key to it either.
TEST(StringLiteralsTest, TomlStringsReadStrictly) {
  struct Case {
    std::string text;
    std::optional<std::string> value;
    std::size_t end = 0;  // where reading stopped
  } cases[] = {
      {R"("a\u00e9\U0001F600" = 1)", "a\xC3\xA9" + kSmile, 19},
      {R"('C:\dir\' = 1)", "C:\\dir\\", 9},
      {R"('it''s')", "it", 4},
      {"\"a\tb\"", "a\tb", 5},
      {R"("a\eb")", std::nullopt},
      {R"("a\/b")", std::nullopt},
      {R"("\uD800")", std::nullopt},
      {R"("\U00110000")", std::nullopt},
      {R"("\u12")", std::nullopt},
      {R"("open)", std::nullopt},
      {R"("ends in \")", std::nullopt},
      {"'open", std::nullopt},
      {"bare", std::nullopt},
  };
  for (const auto& c : cases) {
    std::size_t i = 0;
    EXPECT_EQ(read_toml_string(c.text, i), c.value) << c.text;
    // Where no value is read, the position of the index is left open.
    if (c.value) {
      EXPECT_EQ(i, c.end) << c.text;
    }
  }
}

// In double quotes \n and \r are turned into breaks, while \t stays as two characters. A doubled
// backslash is not an escape either: in \\n the first backslash stays and the second forms a line
// break with the n.
TEST(StringLiteralsTest, DotenvUnescapeOnlyInDoubleQuotes) {
  struct Case {
    std::string content;
    char quote;
    std::string value;
  } cases[] = {
      {R"(a\nb\rc\td\\n)", '"', "a\nb\rc\\td\\\n"},
      {R"(a\nb)", '\'', R"(a\nb)"},
      {R"(a\nb)", '`', R"(a\nb)"},
      {R"(a\nb)", 0, R"(a\nb)"},
      {"ends\\", '"', "ends\\"},
  };
  for (const auto& c : cases) EXPECT_EQ(dotenv_unescape(c.content, c.quote), c.value) << c.content;
}

// dotenv_fits answers for the reader itself: a value it lets through reads back the same, and
// it refuses what the reader would read otherwise.
TEST(StringLiteralsTest, DotenvFitsWhatTheReaderReadsBack) {
  struct Case {
    std::string value;
    // Zero stands for a bare value. A backslash at the end fits there, but not in single quotes,
    // where it would come right before the closing one.
    char quote;
    bool fits;
  } cases[] = {
      {"plain-value", 0, true},
      {"", 0, true},
      {"a b", 0, true},
      {"'a'", 0, false},  // loses its quotes
      {"'a", 0, false},
      {" a", 0, false},
      {"a\t", 0, false},
      {"a#b", 0, false},
      {"a\\", 0, true},
      {"it's \"quoted\"", '`', true},
      {"a # b", '\'', true},
      {"it's", '\'', false},
      {"ends\\", '\'', false},
      {"a\\nb", '"', false},  // would read as a line break
      {"a\\tb $x", '"', true},
      {"two\nlines", '\'', false},
      {"cr\r", '`', false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dotenv_fits(c.quote, c.value), c.fits) << c.value << " in " << c.quote;
    // A refused value has no written form to read back.
    if (!c.fits) continue;
    // The written value must end in the right place before the end of the text, a trailing comment
    // and a further assignment.
    for (std::string_view after : {"", "  # note", "\nB=2"}) {
      const std::string text = "A=" + dotenv_quoted(c.value, c.quote) + std::string(after);
      EXPECT_EQ(dotenv_value(text, "A"), c.value) << text;
    }
  }
}

}  // namespace
}  // namespace korvel
