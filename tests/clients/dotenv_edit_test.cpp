/*
 * Checks how one variable in the text of a dotenv file is read, set, removed or replaced as a
 * whole line. The functions take text and return text, so each test is a table of inputs and exact
 * results and touches no file. The set table also reads its own result back, which ties the
 * quoting on one side to the unquoting on the other.
 */
#include "clients/dotenv_edit.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace korvel {
namespace {

// The UTF-8 byte order mark. A name right behind it must still match, and an edit must leave the
// mark at the start.
const std::string kBom = "\xEF\xBB\xBF";

TEST(DotenvEditTest, ReadsTheLastLineForTheName) {
  struct Case {
    std::string text;
    std::string name;
    // nullopt means that no line sets the name, an empty string that a line sets it to nothing:
    // `A=` gives "", a bare `A` gives nullopt.
    std::optional<std::string> value;
  } cases[] = {
      {"A=1\n", "A", "1"},
      {"export A=1", "A", "1"},
      {"  export\t\tA = 'x y'  # c", "A", "x y"},
      {"A=\"q \\\" \\\\ \\n\"", "A", "q \" \\ \n"},
      {"A=\"kept \\t\" # c", "A", "kept \\t"},
      {"A=bare value  # comment\r\n", "A", "bare value"},
      {"A=a#b", "A", "a#b"},
      {"A='# not a comment'", "A", "# not a comment"},
      {"A='no \\n escapes'", "A", "no \\n escapes"},
      {"A=1\nB=0\nA=2\n", "A", "2"},
      {"A=1\r\n", "A", "1"},
      {"A=\r\n", "A", ""},
      {"A=\"unclosed", "A", "\"unclosed"},
      {"export=1", "export", "1"},
      {kBom + "A=1\n", "A", "1"},
      {"# A=1\n", "A", std::nullopt},
      {"AB=1\n", "A", std::nullopt},
      {"A\n", "A", std::nullopt},
      {"B=A=1\n", "A", std::nullopt},
      {"", "A", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dotenv_value(c.text, c.name), c.value) << c.text;
  }
}

TEST(DotenvEditTest, SetReplacesTheLastLineOrAppends) {
  struct Case {
    std::string text;
    std::string value;
    // An appended line takes the line ending already in use. "B=2\r\nC=3" gains two: one closes
    // C=3, one follows A=x. A replaced last line without an ending stays without one.
    std::string expected;
  } cases[] = {
      {"", "1", "A=1\n"},
      {"B=2", "1", "B=2\nA=1\n"},
      {"B=2\n", "1", "B=2\nA=1\n"},
      {"B=2\r\nC=3", "x", "B=2\r\nC=3\r\nA=x\r\n"},
      {"# head\nA=old # note\nB=2\n", "new", "# head\nA=new\nB=2\n"},
      {"  export  A='old'\r\nB=2\r\n", "v", "  export  A=v\r\nB=2\r\n"},
      {"A=1\nA=2\n", "3", "A=1\nA=3\n"},
      {"A=1", "2", "A=2"},
      {kBom + "A=1\n", "2", kBom + "A=2\n"},
      // How values are quoted.
      {"", "kvl-AZ_09.:/+=@", "A=kvl-AZ_09.:/+=@\n"},
      {"", "", "A=\n"},
      {"", "has space", "A='has space'\n"},
      {"", "https://gw.example/v1?x=1#y", "A='https://gw.example/v1?x=1#y'\n"},
      {"", "it's", "A=\"it's\"\n"},
      {"", "a\"b'c\\", "A=\"a\\\"b'c\\\\\"\n"},
      // A line break inside single quotes would end the line.
      {"", "line\nbreak", "A=\"line\\nbreak\"\n"},
  };
  for (const auto& c : cases) {
    const std::string result = dotenv_set(c.text, "A", c.value);
    EXPECT_EQ(result, c.expected) << c.text;
    EXPECT_EQ(dotenv_value(result, "A"), c.value) << result;
  }
}

// Since the last line wins on reading, removing only that one would bring an earlier value back to
// life.
TEST(DotenvEditTest, RemoveTakesEveryLineForTheName) {
  struct Case {
    std::string text;
    std::string expected;
  } cases[] = {
      {"A=1\nB=2\nexport A=3\r\n# A=4\nAB=5\n", "B=2\n# A=4\nAB=5\n"},
      {"B=2\nA=1", "B=2\n"},
      {"B=2\r\n", "B=2\r\n"},
      {"", ""},
      {kBom + "A=1\nB=2\n", kBom + "B=2\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dotenv_remove(c.text, "A"), c.expected) << c.text;
  }
}

// A line is returned with its indent, export and comment, but without its line ending or the byte
// order mark. Putting one back replaces the last line for the name, so A=0 above it stays.
TEST(DotenvEditTest, WholeLinesAsWritten) {
  EXPECT_EQ(dotenv_line("A=1\n  export A='x' # c\r\nB=2", "A"), "  export A='x' # c");
  EXPECT_EQ(dotenv_line(kBom + "A=1\n", "A"), "A=1");
  EXPECT_EQ(dotenv_line("# A=1\n", "A"), std::nullopt);

  struct Case {
    std::string text;
    std::string expected;
  } cases[] = {
      {"A=0\r\nB=2\r\nA=1\r\n", "A=0\r\nB=2\r\nexport A='z'\r\n"},
      {"B=2", "B=2\nexport A='z'\n"},
      {kBom + "A=1\n", kBom + "export A='z'\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dotenv_put_line(c.text, "A", "export A='z'"), c.expected) << c.text;
  }
}

}  // namespace
}  // namespace korvel
