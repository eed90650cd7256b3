#include "formats/dotenv_edit.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "formats/dotenv_read.hpp"

namespace korvel {
namespace {

const std::string kBom = "\xEF\xBB\xBF";

// A certificate in double quotes over three lines, with a line inside that looks like ours.
const std::string kCert = "CERT=\"-----BEGIN-----\nKORVEL_API_KEY=x\n-----END-----\"\n";

TEST(DotenvEditTest, ReadsTheLastLineForTheName) {
  struct Case {
    std::string text;
    std::string name;
    std::optional<std::string> value;
  } cases[] = {
      {"A=1\n", "A", "1"},
      {"export A=1", "A", "1"},
      {"  export\t\tA = 'x y'  # c", "A", "x y"},
      // Only \n and \r are escapes, and only in double quotes.
      {"A=\"q \\\" \\\\ \\n\"", "A", "q \\\" \\\\ \n"},
      {"A=\"kept \\t\" # c", "A", "kept \\t"},
      {"A=bare value  # comment\r\n", "A", "bare value"},
      {"A=a#b", "A", "a"},
      {"A='# not a comment'", "A", "# not a comment"},
      {"A='no \\n escapes'", "A", "no \\n escapes"},
      {"A=`no \\n escapes`", "A", "no \\n escapes"},
      {"A=\"a\\r\\nb\"", "A", "a\r\nb"},
      {"A=1\nB=0\nA=2\n", "A", "2"},
      {"A=1\r\n", "A", "1"},
      {"A=\r\n", "A", ""},
      {"A=\"unclosed", "A", "\"unclosed"},
      {"A=\"unclosed\nB=\"2\"\n", "B", "2"},
      {"export=1", "export", "1"},
      {kBom + "A=1\n", "A", "1"},
      {"# A=1\n", "A", std::nullopt},
      {"AB=1\n", "A", std::nullopt},
      {"A\n", "A", std::nullopt},
      {"B=A=1\n", "A", std::nullopt},
      {"", "A", std::nullopt},
      // `NAME: value`, the colon right after the name and a blank after it.
      {"A: yes # c\n", "A", "yes"},
      {"export A:\t'x'\n", "A", "x"},
      {"A:no\n", "A", std::nullopt},
      {"A : no\n", "A", std::nullopt},
      {"A:\r\n", "A", std::nullopt},
      {"A.b-c_1=dots\n", "A.b-c_1", "dots"},
      // Quoted values over several lines, in all three quotes; the lines inside are no
      // assignments of their own.
      {kCert, "CERT", "-----BEGIN-----\nKORVEL_API_KEY=x\n-----END-----"},
      {kCert, "KORVEL_API_KEY", std::nullopt},
      {"A='one\nB=2\ntwo' # c\nB=3\n", "A", "one\nB=2\ntwo"},
      {"A='one\nB=2\ntwo' # c\nB=3\n", "B", "3"},
      {"A=`one\r\nB=2`\r\n", "A", "one\r\nB=2"},
      {"A=`one\r\nB=2`\r\n", "B", std::nullopt},
      {"A=\"x\\n\ny\"", "A", "x\n\ny"},
      // A closing quote must end its line (a comment may follow); otherwise the value is bare,
      // and a bare value in one kind of quotes loses them.
      {"A='x' # c", "A", "x"},
      {"A='x'# c", "A", "x"},
      {"A='x' y", "A", "'x' y"},
      {"A=\"a\"b\"", "A", "a\"b"},
      {"A='one\ntwo' three\nB=2\n", "A", "'one"},
      {"A='one\ntwo' three\nB=2\n", "B", "2"},
      // A backslash before a quote keeps it open, unless no later quote can close the value.
      {"A='it\\'s' # c", "A", "it\\'s"},
      {"A='ends\\'\nB=1\n", "A", "ends\\"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dotenv_value(c.text, c.name), c.value) << c.text;
  }
}

TEST(DotenvEditTest, AssignmentsSpanTheirLines) {
  const std::string text = "# c\nexport A=\"x\r\ny\"  # c\r\nB=1";
  auto all = read_dotenv(text);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].name, "A");
  EXPECT_EQ(text.substr(all[0].line_begin, all[0].line_end - all[0].line_begin), "export A=\"x\r\ny\"  # c");
  EXPECT_EQ(text.substr(all[0].name_begin, 1), "A");
  EXPECT_EQ(text.substr(all[0].value_begin, all[0].value_end - all[0].value_begin), "\"x\r\ny\"");
  EXPECT_EQ(text.substr(all[0].content_begin, all[0].content_end - all[0].content_begin), "x\r\ny");
  EXPECT_EQ(all[0].quote, '"');
  EXPECT_EQ(all[0].next_line, text.find("B=1"));
  EXPECT_EQ(text.substr(all[1].value_begin, all[1].value_end - all[1].value_begin), "1");
  EXPECT_EQ(all[1].quote, 0);
  EXPECT_EQ(all[1].line_end, text.size());
  EXPECT_EQ(all[1].next_line, text.size());
}

TEST(DotenvEditTest, SetReplacesTheLastAssignmentOrAppends) {
  struct Case {
    std::string text;
    std::string value;
    std::string expected;
  } cases[] = {
      {"", "1", "A=1\n"},
      // A text without a final line break gets none after the new line either.
      {"B=2", "1", "B=2\nA=1"},
      {"B=2\n", "1", "B=2\nA=1\n"},
      {"B=2\r\nC=3", "x", "B=2\r\nC=3\r\nA=x"},
      {"# head\nA=old # note\nB=2\n", "new", "# head\nA=new\nB=2\n"},
      {"  export  A='old'\r\nB=2\r\n", "v", "  export  A=v\r\nB=2\r\n"},
      {"A=1\nA=2\n", "3", "A=1\nA=3\n"},
      {"A=1", "2", "A=2"},
      {kBom + "A=1\n", "2", kBom + "A=2\n"},
      // The whole assignment goes, all its lines; the lines inside another value stay.
      {"A=\"x\ny\"\nB=2\n", "v", "A=v\nB=2\n"},
      {"A='x\ny' # c\r\nB=2", "v", "A=v\r\nB=2"},
      {kCert, "k", kCert + "A=k\n"},
      {"CERT=\"-----BEGIN-----\nA=x\n-----END-----\"", "k", "CERT=\"-----BEGIN-----\nA=x\n-----END-----\"\nA=k"},
      // How values are quoted.
      {"", "kvl-AZ_09.:/+=@", "A=kvl-AZ_09.:/+=@\n"},
      {"", "", "A=\n"},
      {"", "has space", "A='has space'\n"},
      {"", "https://gw.example/v1?x=1#y", "A='https://gw.example/v1?x=1#y'\n"},
      {"", "it's", "A=\"it's\"\n"},
      // Single quotes would close an unclosed quote above them; double quotes do not.
      {"X='abc\n", "#v", "X='abc\nA=\"#v\"\n"},
  };
  for (const auto& c : cases) {
    auto result = dotenv_set(c.text, "A", c.value);
    ASSERT_TRUE(result) << c.text << ": " << result.error().message;
    EXPECT_EQ(*result, c.expected) << c.text;
    EXPECT_EQ(dotenv_value(*result, "A"), c.value) << *result;
  }
}

TEST(DotenvEditTest, SetRefusesWhatCannotBeWrittenAsItIs) {
  struct Case {
    std::string text;
    std::string value;
    std::string message;
  } cases[] = {
      {"", "a\"b'c", "The value of A cannot be written to .env as it is"},
      {"", "it's $HOME", "The value of A cannot be written to .env as it is"},
      {"", "line\nbreak", "The value of A cannot be written to .env as it is"},
      {"X=\"abc\n", "#it's", "A cannot be written to this .env without changing another variable"},
  };
  for (const auto& c : cases) {
    auto result = dotenv_set(c.text, "A", c.value);
    ASSERT_FALSE(result) << *result;
    EXPECT_EQ(result.error().message, c.message);
  }
}

TEST(DotenvEditTest, RemoveTakesEveryAssignmentForTheName) {
  struct Case {
    std::string text;
    std::string expected;
  } cases[] = {
      {"A=1\nB=2\nexport A=3\r\n# A=4\nAB=5\n", "B=2\n# A=4\nAB=5\n"},
      {"B=2\nA=1", "B=2"},
      {"B=2\r\nA=1", "B=2"},
      {"B=2\r\n", "B=2\r\n"},
      {"", ""},
      {"A=1", ""},
      {kBom + "A=1\nB=2\n", kBom + "B=2\n"},
      {"A='x\nB=2\n' # c\nB=3\n", "B=3\n"},
      {kCert, kCert},
  };
  for (const auto& c : cases) {
    auto result = dotenv_remove(c.text, "A");
    ASSERT_TRUE(result) << c.text << ": " << result.error().message;
    EXPECT_EQ(*result, c.expected) << c.text;
  }
  // Without A's quotes between them, X's opening quote would close at Y's.
  auto unsafe = dotenv_remove("X='abc\nA='v'\nY=' #'\n", "A");
  ASSERT_FALSE(unsafe);
  EXPECT_EQ(unsafe.error().message, "A cannot be written to this .env without changing another variable");
}

// Set then remove gives the text back byte for byte, whatever its last line.
TEST(DotenvEditTest, SetThenRemoveGivesTheTextBack) {
  const std::vector<std::string> texts = {"", "B=2", "B=2\n", "B=2\r\nC=3", "# only a comment", kCert,
                                 "CERT='a\nb'", "X=1\n\n", kBom + "B=2", "B=2\nC=3\r", "B=2\r",
                                 "B=2\r\nC=3\r"};
  for (const auto& text : texts) {
    auto set = dotenv_set(text, "A", "kvl-key");
    ASSERT_TRUE(set) << text;
    auto removed = dotenv_remove(*set, "A");
    ASSERT_TRUE(removed) << *set;
    EXPECT_EQ(*removed, text) << *set;
  }
}

TEST(DotenvEditTest, WholeAssignmentsAsWritten) {
  EXPECT_EQ(dotenv_line("A=1\n  export A='x' # c\r\nB=2", "A"), "  export A='x' # c");
  EXPECT_EQ(dotenv_line(kBom + "A=1\n", "A"), "A=1");
  EXPECT_EQ(dotenv_line("# A=1\n", "A"), std::nullopt);
  EXPECT_EQ(dotenv_line("A=\"x\ny\" # c\nB=2", "A"), "A=\"x\ny\" # c");
  EXPECT_EQ(dotenv_line(kCert, "KORVEL_API_KEY"), std::nullopt);

  struct Case {
    std::string text;
    std::string line;
    std::string expected;
  } cases[] = {
      {"A=0\r\nB=2\r\nA=1\r\n", "export A='z'", "A=0\r\nB=2\r\nexport A='z'\r\n"},
      {"B=2", "export A='z'", "B=2\nexport A='z'"},
      {kBom + "A=1\n", "export A='z'", kBom + "export A='z'\n"},
      {"A=\"1\n2\"\nB=2\n", "A='z\nw'", "A='z\nw'\nB=2\n"},
  };
  for (const auto& c : cases) {
    auto result = dotenv_put_line(c.text, "A", c.line);
    ASSERT_TRUE(result) << c.text << ": " << result.error().message;
    EXPECT_EQ(*result, c.expected) << c.text;
  }
}

}  // namespace
}  // namespace korvel
