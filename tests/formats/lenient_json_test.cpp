/*
 * Pins down which departures from strict JSON the reader accepts, and the error texts and
 * positions it gives for the rest. Cases are written to one settings file and read back, so file
 * errors and syntax errors arrive through the same Result; parse_lenient_json does the same for
 * text in memory. The last tests cover the two steps that follow a read: object_member finds or
 * creates a section to edit, and json_file_text turns the document back into text.
 */
#include "formats/lenient_json.hpp"
#include "store/files.hpp"

#include <gtest/gtest.h>

#include "support/test_home.hpp"

namespace korvel {
namespace {

using testing::write_file;

// read() overwrites the same settings.json on each call, so a case sees its own text alone and
// expected messages can be built from file() in advance.
class LenientJsonTest : public testing::TempHomeTest {
 protected:
  Result<json> read(const std::string& content) {
    write_file(file(), content);
    return read_lenient_json(file());
  }
  fs::path file() { return home() / "settings.json"; }
};

TEST_F(LenientJsonTest, AcceptsCommentsAndTrailingCommas) {
  struct Case {
    std::string text;
    std::string expected;  // compact dump
  } cases[] = {
      {"", "{}"},
      {" \n\t\r\n ", "{}"},
      {"{\"a\": 1, // note\n\"b\": 2,}", R"({"a":1,"b":2})"},
      {R"({"a": "a//b"})", R"({"a":"a//b"})"},
      {R"({"v": "say \"hi\" // x"})", R"({"v":"say \"hi\" // x"})"},
      {R"({"v": "/* not a comment */"})", R"({"v":"/* not a comment */"})"},
      {"[1, 2, ]", "[1,2]"},
      {R"({"a": [1,],})", R"({"a":[1]})"},
      {"{\"a\": 1, /* gone */ }", R"({"a":1})"},
      {"{\"a\": 1, // last\n}", R"({"a":1})"},
      {"/*/ still comment */ {}", "{}"},
      {"{} // trailing comment without line end", "{}"},
      {R"({"k": 1, "k": 2})", R"({"k":2})"},  // a repeated key keeps its last value
      {"[\"a,]\"]", R"(["a,]"])"},
      {"{\"a\":1}\r\n", R"({"a":1})"},
      {"\"just a string\"", R"("just a string")"},
  };
  for (const auto& c : cases) {
    auto document = read(c.text);
    ASSERT_TRUE(document) << c.text << ": " << document.error().message;
    EXPECT_EQ(document->dump(), c.expected) << c.text;
  }
}

// A file that does not exist is no error: it reads as the same empty object that blank text gives.
TEST_F(LenientJsonTest, MissingFileIsAnEmptyObject) {
  auto document = read_lenient_json(home() / "nowhere.json");
  ASSERT_TRUE(document);
  EXPECT_EQ(*document, json::object());
}

TEST_F(LenientJsonTest, RefusesWithExactTexts) {
  const std::string p = file().string();
  const std::string refuse = "Refusing to replace invalid config " + p + ": ";
  struct Case {
    std::string text;
    // For an unterminated comment or string this is the entire message, without a position. An
    // escaped quote does not close a string, so "x\"} counts as unterminated.
    std::string prefix;
    std::string suffix;
  } cases[] = {
      {"/* one", p + ": unterminated block comment", ""},
      {"{\"a\": \"open", p + ": unterminated string", ""},
      {"{\"a\": \"x\\\"}", p + ": unterminated string", ""},
      {"[1,,]", refuse, " at line 1 column 4"},
      {"[1, \n  \n", refuse, " at line 3 column 1"},
      {"{\n/* two\nthree\nfour */\n  x }", refuse, " at line 5 column 3"},
      {"\xEF\xBB\xBF{}", refuse, " at line 1 column 1"},
      {"{} {}", refuse, " at line 1 column 4"},
      {"{'a': 1}", refuse, " at line 1 column 2"},
      {"[1e999999]", refuse, " at line 1 column 2"},
      // A comment is white space: the numbers on either side stay two.
      {"{\"a\": [2/* c */13]}", refuse, " at line 1 column 11"},
      // The comma goes, but the parser does not take U+00A0 for white space.
      {"{\"a\": 1,\xC2\xA0}", refuse, " at line 1 column 8"},
  };
  for (const auto& c : cases) {
    auto document = read(c.text);
    ASSERT_FALSE(document) << c.text;
    const auto& m = document.error().message;
    EXPECT_TRUE(m.starts_with(c.prefix)) << c.text << " -> " << m;
    EXPECT_TRUE(m.ends_with(c.suffix)) << c.text << " -> " << m;
    if (c.prefix == refuse) {
      // The parser's own wording is not pinned, but something must stand between the two fixed
      // ends.
      EXPECT_GT(m.size(), c.prefix.size() + c.suffix.size()) << "names the parser's finding";
    } else {
      EXPECT_EQ(m, c.prefix);
    }
  }
}

TEST_F(LenientJsonTest, SkipsOneByteOrderMarkWhenAsked) {
  const std::string bom = "\xEF\xBB\xBF";
  const std::string refuse = "Refusing to replace invalid config " + file().string() + ": ";
  struct Case {
    std::string text;
    std::string expected;  // compact dump, or the error's position
  } cases[] = {
      {bom + "{\"a\": 1, // note\n}", R"({"a":1})"},
      {bom, "{}"},
      {bom + " \r\n", "{}"},
      {"{\"mark\": \"" + bom + "\"}", R"({"mark":")" + bom + R"("})"},  // only a leading one
      // Positions count from the first character after the mark.
      {bom + "{\n  x}", " at line 2 column 3"},
      {bom + "x", " at line 1 column 1"},
      {bom + bom + "{}", " at line 1 column 1"},
      {" " + bom + "{}", " at line 1 column 2"},
  };
  for (const auto& c : cases) {
    write_file(file(), c.text);
    auto document = read_lenient_json(file(), Bom::Skip);
    // No compact dump starts with a blank, so an expected text that does can only be an error
    // position.
    if (c.expected.starts_with(" at ")) {
      ASSERT_FALSE(document) << c.text;
      EXPECT_TRUE(document.error().message.starts_with(refuse)) << document.error().message;
      EXPECT_TRUE(document.error().message.ends_with(c.expected)) << c.text << " -> " << document.error().message;
    } else {
      ASSERT_TRUE(document) << c.text << ": " << document.error().message;
      EXPECT_EQ(document->dump(), c.expected) << c.text;
      // The default still refuses the mark.
      if (c.text.starts_with(bom)) {
        EXPECT_FALSE(read_lenient_json(file())) << c.text;
      }
    }
  }
  // The in-memory form follows the same rule for the mark, and a refusal names the label where the
  // file form names the path.
  auto parsed = parse_lenient_json(bom + "[1]", "label", Bom::Skip);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->dump(), "[1]");
  auto refused = parse_lenient_json(bom + "[1]", "label");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message.find("Refusing to replace invalid config label: "), 0u) << refused.error().message;
}

// The text fails at the x right behind the key's string, where a message quoting the nearby text
// would repeat the key.
TEST_F(LenientJsonTest, ParserMessageDoesNotEchoTheFile) {
  auto document = read(R"({"apiKey": "kvl-secret" x})");
  ASSERT_FALSE(document);
  EXPECT_EQ(document.error().message.find("kvl-secret"), std::string::npos)
      << document.error().message;
}

// The 128th open bracket is refused at its own column. In the last text the x at column 2 comes
// long before the nesting gets too deep, so it is the error reported.
TEST_F(LenientJsonTest, NestingStopsAt127Levels) {
  auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  EXPECT_TRUE(read(nested(127)));
  auto refused = read(nested(128));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message.ends_with(" at line 1 column 128")) << refused.error().message;
  // An earlier syntax error is the one reported.
  auto earlier = read("[x" + nested(200));
  ASSERT_FALSE(earlier);
  EXPECT_TRUE(earlier.error().message.ends_with(" at line 1 column 2")) << earlier.error().message;
}

// The byte FF cannot occur in UTF-8. The message has neither the refusal prefix nor a position,
// unlike a syntax error.
TEST_F(LenientJsonTest, InvalidUtf8IsTheReadError) {
  auto document = read("{\"a\": \"\xFF\"}");
  ASSERT_FALSE(document);
  EXPECT_EQ(document.error().message, file().string() + " is not valid UTF-8 text");
}

TEST(ObjectMemberTest, GetsInsertsOrRefuses) {
  json root = json::parse(R"({"env": {"A": "1"}, "name": "x"})");
  // The Result holds a pointer into root, hence the double dereference below: a write through it
  // changes root itself. A missing member is first inserted as an empty object.
  auto env = object_member(root, "env");
  ASSERT_TRUE(env);
  (**env)["B"] = "2";
  EXPECT_EQ(root["env"].dump(), R"({"A":"1","B":"2"})");

  auto fresh = object_member(root, "provider");
  ASSERT_TRUE(fresh);
  EXPECT_EQ(root["provider"], json::object());

  // A refusal must leave the document as it was, so that a failed edit cannot replace the string
  // under name.
  json before = root;
  auto bad = object_member(root, "name");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "Config field name must be an object");
  EXPECT_EQ(root, before);

  json array = json::array();
  auto not_object = object_member(array, "env");
  ASSERT_FALSE(not_object);
  EXPECT_EQ(not_object.error().message, "Config root must be a JSON object");
  EXPECT_EQ(array, json::array());
}

TEST(WrittenFormTest, SortedIndentedMinimalEscapesOneLineFeed) {
  json document;
  document["b"] = json{{"z", 1}, {"a", json::array()}};
  document["a"] = json::object();
  document["s"] = "slash / quote \" back \\ tab \t nl \n ctl \x01 del \x7F \xD0\x96";
  EXPECT_EQ(json_file_text(document),
            "{\n"
            "  \"a\": {},\n"
            "  \"b\": {\n"
            "    \"a\": [],\n"
            "    \"z\": 1\n"
            "  },\n"
            "  \"s\": \"slash / quote \\\" back \\\\ tab \\t nl \\n ctl \\u0001 del \x7F \xD0\x96\"\n"
            "}\n");
}

}  // namespace
}  // namespace korvel
