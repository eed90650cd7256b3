/*
 * Tests jsonc_set, jsonc_remove and jsonc_replace_elements, which edit JSON text that may hold
 * comments and trailing commas, and return the new text or an error. The table tests compare the
 * result byte for byte, which pins comments, indentation and line breaks. They then make the same
 * change on a parsed copy of the input and require the edited text to read back as that copy, so a
 * wrong expected string cannot hide a wrong meaning. The last test drops the exact text and runs a
 * set of operations over many layouts through the same read-back check. Helpers at the top parse
 * text, walk member paths and decide which array elements count as ours.
 */
#include "formats/jsonc_edit.hpp"

#include <gtest/gtest.h>

#include "base/text.hpp"
#include "formats/lenient_json.hpp"

namespace korvel {
namespace {

// Three bytes long, which the substr(3) in the set test relies on.
const std::string kUtf8Bom = "\xEF\xBB\xBF";
// Goes to both the reader and the edits, because the error test compares their messages as whole
// strings and some of those begin with this label.
const std::string kLabel = "/home/u/.config/app/settings.json";

// A failed parse is recorded without stopping the caller, which then compares against null. The
// streamed part runs only on failure, so error() is not called on a good result.
json read(std::string_view text) {
  auto parsed = parse_lenient_json(text, kLabel, Bom::Skip);
  EXPECT_TRUE(parsed) << text << ": " << parsed.error().message;
  return parsed ? *parsed : json();
}

// The mark is cut off first, so a file that starts with one is judged by its JSON alone and still
// falls under the rule that strict files stay strict.
bool is_strict(std::string_view text) {
  if (text.starts_with(kUtf8Bom)) text.remove_prefix(kUtf8Bom.size());
  return parse_strict_json(text).has_value();
}

// Walks all keys but the last, so {"a"} yields the root and {"x", "y", "z"} yields y inside x. The
// non-const [] adds missing keys as null, and a null turns into an object at the next string key;
// a caller that removes must therefore pass a path whose parents exist, or the expected value
// gains members. The pointer leads into document and is good only while that part of it stays in
// place. Callers also use path.back(), so the path must not be empty.
json* parent_for_set(json& document, const MemberPath& path) {
  json* node = &document;
  for (std::size_t i = 0; i + 1 < path.size(); ++i) node = &(*node)[std::string(path[i])];
  return node;
}

// What every edit promises beside its exact text: the result reads as the original with the one
// change made, and a strict JSON file stays strict JSON.
void expect_invariant(const std::string& before, const std::string& after, const json& expected) {
  // Compares values, not layout: comments, spacing and member order do not count here, and of
  // duplicate keys only the one the reader keeps is seen.
  EXPECT_EQ(read(after), expected) << after;
  // Catches an edit that leaves a comma before a closing brace, which the lenient reader would
  // accept. Input that already has comments or trailing commas skips this check.
  if (is_strict(before)) {
    EXPECT_TRUE(is_strict(after)) << after;
  }
}

// Strings match by prefix, so "korvel-a" is ours, while an object needs the exact name "korvel".
// Numbers and other kinds are not ours. The is_object() test has to come first, since value()
// throws on anything but an object.
bool ours(const json& element) {
  if (element.is_string()) return element.get<std::string>().starts_with("korvel");
  return element.is_object() && element.value("name", "") == "korvel";
}

// The table fixes where new text goes. With "a": 1 // one as the last member, the comma lands
// right after the 1, in front of the comment, and the new member gets its own line below.
// Indentation, line breaks and a trailing comma follow the existing text; blank text gets two
// spaces and a final line break.
TEST(JsoncSetTest, ChangesOnlyTheMember) {
  struct Case {
    const char* name;
    std::string text;
    // Keys from the root down to the member. Objects missing on the way are created, as in the
    // nested creation case, where x and y appear around z.
    MemberPath path;
    json value;
    std::string expected;
  } cases[] = {
      {"empty text", "", {"a", "b"}, 1, "{\n  \"a\": {\n    \"b\": 1\n  }\n}\n"},
      {"blank text", " \r\n\t", {"a"}, "x", "{\n  \"a\": \"x\"\n}\n"},
      {"blank text with a mark", kUtf8Bom + "\n", {"a"}, 1, kUtf8Bom + "{\n  \"a\": 1\n}\n"},
      {"comments stay",
       "// settings\n{\n  // the theme\n  \"theme\": \"dark\", // mine\n  /* size */ \"size\": 12 // px\n}\n",
       {"model"},
       "m",
       "// settings\n{\n  // the theme\n  \"theme\": \"dark\", // mine\n  /* size */ \"size\": 12, // px\n"
       "  \"model\": \"m\"\n}\n"},
      {"a comment after the last value stays on its line", "{\n  \"a\": 1 // one\n}", {"b"}, 2,
       "{\n  \"a\": 1, // one\n  \"b\": 2\n}"},
      {"CRLF", "{\r\n  \"a\": 1\r\n}\r\n", {"b", "c"}, json{{"d", 1}},
       "{\r\n  \"a\": 1,\r\n  \"b\": {\r\n    \"c\": {\r\n      \"d\": 1\r\n    }\r\n  }\r\n}\r\n"},
      {"byte order mark and CRLF in an empty object", kUtf8Bom + "{\r\n}", {"a"}, 1, kUtf8Bom + "{\r\n  \"a\": 1\r\n}"},
      {"tabs", "{\n\t\"a\": {\n\t\t\"x\": 1\n\t}\n}\n", {"a", "y"}, json{{"k", {1, 2}}},
       "{\n\t\"a\": {\n\t\t\"x\": 1,\n\t\t\"y\": {\n\t\t\t\"k\": [\n\t\t\t\t1,\n\t\t\t\t2\n\t\t\t]\n\t\t}\n\t}\n}\n"},
      {"four spaces", "{\n    \"a\": 1\n}", {"b", "c"}, "x",
       "{\n    \"a\": 1,\n    \"b\": {\n        \"c\": \"x\"\n    }\n}"},
      {"four spaces into an empty nested object", "{\n    \"env\": {}\n}\n", {"env", "A"}, "1",
       "{\n    \"env\": {\n        \"A\": \"1\"\n    }\n}\n"},
      {"the last duplicate is the one read", "{\"k\": 1,\n \"k\": 2}", {"k"}, 3, "{\"k\": 1,\n \"k\": 3}"},
      {"empty object", "{}", {"a"}, 1, "{\n  \"a\": 1\n}"},
      {"empty object with a space", "{ }", {"a"}, 1, "{\n  \"a\": 1\n}"},
      {"empty object with a comment", "{ /* c */ }", {"a"}, 1, "{ /* c */\n  \"a\": 1\n}"},
      {"empty nested object with a comment line", "{\n  \"env\": {\n    // none yet\n  }\n}", {"env", "A"}, 1,
       "{\n  \"env\": {\n    // none yet\n    \"A\": 1\n  }\n}"},
      {"comment before the root", "// c\n{}\n", {"a"}, 1, "// c\n{\n  \"a\": 1\n}\n"},
      {"nested creation", "{\n  \"a\": 1\n}\n", {"x", "y", "z"}, true,
       "{\n  \"a\": 1,\n  \"x\": {\n    \"y\": {\n      \"z\": true\n    }\n  }\n}\n"},
      {"trailing commas stay the file's style", "{\n  \"a\": 1,\n}\n", {"b"}, 2, "{\n  \"a\": 1,\n  \"b\": 2,\n}\n"},
      {"only the value's text changes", "{\n  \"a\": /* old */ 1, // keep\n  \"b\": 2\n}", {"a"}, "new",
       "{\n  \"a\": /* old */ \"new\", // keep\n  \"b\": 2\n}"},
      {"an object value over several lines", "{\n  \"a\": 1\n}", {"a"}, json{{"x", 1}, {"w", json::array()}},
       "{\n  \"a\": {\n    \"w\": [],\n    \"x\": 1\n  }\n}"},
      {"empty containers stay short", "{\n  \"a\": 1\n}", {"b"}, json::object(), "{\n  \"a\": 1,\n  \"b\": {}\n}"},
      {"closing brace on the last member's line", "{\n  \"a\": 1}", {"b"}, 2, "{\n  \"a\": 1,\n  \"b\": 2}"},
      {"a one-line object stays on one line", "{\"a\": 1}", {"b"}, 2, "{\"a\": 1, \"b\": 2}"},
      {"strings escaped, UTF-8 kept", "{\n}", {"s"}, "q\" \xC3\xA9 \n\\",
       "{\n  \"s\": \"q\\\" \xC3\xA9 \\n\\\\\"\n}"},
      {"keys escaped", "{\n}", {"a\"b"}, 1, "{\n  \"a\\\"b\": 1\n}"},
      {"a key written with escapes is the same key", "{\n  \"\\u0061\": 1\n}", {"a"}, 2, "{\n  \"\\u0061\": 2\n}"},
      {"inside an existing object", "{\n  \"env\": {\n    \"A\": \"1\"\n  },\n  \"z\": 0\n}", {"env", "B"}, "2",
       "{\n  \"env\": {\n    \"A\": \"1\",\n    \"B\": \"2\"\n  },\n  \"z\": 0\n}"},
  };
  for (const auto& c : cases) {
    // Names the case in each failure, including those raised inside read() and expect_invariant().
    SCOPED_TRACE(c.name);
    auto result = jsonc_set(c.text, c.path, c.value, kLabel);
    // Must precede *result, which needs a value. It leaves the whole test on failure, so later
    // cases do not run.
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(*result, c.expected);
    // Blank text has no value to read, so the expected document starts as {} instead. The mark is
    // dropped before the blank test: for a mark followed by "\n", is_blank sees just the line
    // break.
    json expected = is_blank(c.text.starts_with(kUtf8Bom) ? c.text.substr(3) : c.text) ? json::object() : read(c.text);
    (*parent_for_set(expected, c.path))[std::string(c.path.back())] = c.value;
    // Shows why the last duplicate must be the one changed: in {"k": 1, "k": 2}, writing 3 over
    // the first would still read back as 2.
    expect_invariant(c.text, *result, expected);
  }
}

// The comma to take depends on the neighbours. Removing b from the middle takes its own comma,
// while removing c at the end takes the one after "b": 2, or strict JSON would break. A comment
// behind the member on its line goes with it; one on the line above, or in front of it on the same
// line, stays.
TEST(JsoncRemoveTest, TakesTheMemberItsLineAndItsComma) {
  const std::string three = "{\n  \"a\": 1,\n  \"b\": 2,\n  \"c\": 3\n}\n";
  struct Case {
    const char* name;
    std::string text;
    MemberPath path;
    std::string expected;
  } cases[] = {
      {"first", three, {"a"}, "{\n  \"b\": 2,\n  \"c\": 3\n}\n"},
      {"middle", three, {"b"}, "{\n  \"a\": 1,\n  \"c\": 3\n}\n"},
      {"last: the comma before it goes", three, {"c"}, "{\n  \"a\": 1,\n  \"b\": 2\n}\n"},
      {"only", "{\n  \"a\": 1\n}\n", {"a"}, "{\n}\n"},
      {"its own comment goes, the one above stays", "{\n  // about a\n  \"a\": 1, // one\n  \"b\": 2\n}",
       {"a"}, "{\n  // about a\n  \"b\": 2\n}"},
      {"the comment after the comma left behind stays", "{\n  \"a\": 1, // keep\n  \"b\": 2\n}", {"b"},
       "{\n  \"a\": 1 // keep\n}"},
      {"every duplicate", "{\n  \"k\": 1,\n  \"x\": 0,\n  \"k\": 2\n}", {"k"}, "{\n  \"x\": 0\n}"},
      {"one line, first", "{\"a\": 1, \"b\": 2}", {"a"}, "{\"b\": 2}"},
      {"one line, last", "{\"a\": 1, \"b\": 2}", {"b"}, "{\"a\": 1}"},
      {"one line, middle", "{\"a\": 1, \"b\": 2, \"c\": 3}", {"b"}, "{\"a\": 1, \"c\": 3}"},
      {"one line, duplicates", "{\"a\": 1, \"a\": 2}", {"a"}, "{}"},
      {"trailing commas may stay", "{\n  \"a\": 1,\n  \"b\": 2,\n}", {"b"}, "{\n  \"a\": 1,\n}"},
      {"CRLF", "{\r\n  \"a\": 1,\r\n  \"b\": 2\r\n}\r\n", {"b"}, "{\r\n  \"a\": 1\r\n}\r\n"},
      {"byte order mark", kUtf8Bom + "{\n  \"a\": 1,\n  \"b\": 2\n}", {"a"}, kUtf8Bom + "{\n  \"b\": 2\n}"},
      {"a value over several lines", "{\n  \"a\": {\n    \"x\": [\n      1\n    ]\n  },\n  \"b\": 2\n}", {"a"},
       "{\n  \"b\": 2\n}"},
      {"nested", "{\n  \"env\": {\n    \"A\": \"1\",\n    \"B\": \"2\"\n  }\n}", {"env", "A"},
       "{\n  \"env\": {\n    \"B\": \"2\"\n  }\n}"},
      {"nested last", "{\n\t\"env\": {\n\t\t\"A\": \"1\",\n\t\t\"B\": \"2\"\n\t}\n}", {"env", "B"},
       "{\n\t\"env\": {\n\t\t\"A\": \"1\"\n\t}\n}"},
      {"commas first", "{\n  \"a\": 1\n  , \"b\": 2\n  , \"c\": 3\n}", {"b"}, "{\n  \"a\": 1\n  , \"c\": 3\n}"},
      {"closing brace on its line", "{\n  \"a\": 1,\n  \"b\": 2}", {"b"}, "{\n  \"a\": 1\n}"},
      {"a comment before it on its line stays", "{\n  \"a\": 1,\n  /* c */ \"b\": 2\n}", {"b"},
       "{\n  \"a\": 1\n  /* c */\n}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = jsonc_remove(c.text, c.path, kLabel);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(*result, c.expected);
    json expected = read(c.text);
    // The parsed copy holds one value per key, so this drops the key outright. The edit must then
    // delete every duplicate: leaving the first k of the duplicate case would make it read back as
    // 1.
    parent_for_set(expected, c.path)->erase(std::string(c.path.back()));
    expect_invariant(c.text, *result, expected);
  }
}

TEST(JsoncRemoveTest, AbsentMemberLeavesTheTextByteForByte) {
  // Inputs an edit might be tempted to tidy: blank text that could become {}, a mark with a
  // comment and CRLF, a trailing comma, and an env that exists without the key A.
  const std::string texts[] = {"", "  \n", kUtf8Bom + "{ /* x */ }\r\n", "{\"env\": {}, \"b\": 1,}", "{\"env\": {\"B\": 1}}"};
  for (const auto& text : texts) {
    // The key is missing at the root, inside env or together with env, and below two absent
    // parents, which a removal must not create.
    for (const MemberPath& path : {MemberPath{"a"}, MemberPath{"env", "A"}, MemberPath{"x", "y", "z"}}) {
      auto result = jsonc_remove(text, path, kLabel);
      ASSERT_TRUE(result) << text << ": " << result.error().message;
      EXPECT_EQ(*result, text);
    }
  }
}

// Elements matching the predicate go, and the added ones follow the last element that is kept. So
// "korvel-b" lands right after "mine", ahead of the comment that stood above the removed
// "korvel-a".
TEST(JsoncElementsTest, ReplacesOnlyOurElements) {
  struct Case {
    const char* name;
    std::string text;
    MemberPath path;
    // Written in this order; an empty list makes the call a plain removal.
    std::vector<json> added;
    std::string expected;
  } cases[] = {
      {"ours out, the user's and their comments stay",
       "{\n  \"servers\": [\n    \"mine\", // keep\n    \"korvel-a\",\n    /* theirs */ \"other\"\n  ]\n}",
       {"servers"},
       {},
       "{\n  \"servers\": [\n    \"mine\", // keep\n    /* theirs */ \"other\"\n  ]\n}"},
      {"ours replaced after the last remaining element",
       "{\n  \"servers\": [\n    \"mine\",\n    // ours below\n    \"korvel-a\"\n  ]\n}",
       {"servers"},
       {"korvel-b"},
       "{\n  \"servers\": [\n    \"mine\",\n    \"korvel-b\"\n    // ours below\n  ]\n}"},
      {"empty array", "{\n  \"s\": []\n}", {"s"}, {json{{"name", "korvel"}, {"url", "u"}}, "korvel-2"},
       "{\n  \"s\": [\n    {\n      \"name\": \"korvel\",\n      \"url\": \"u\"\n    },\n    \"korvel-2\"\n  ]\n}"},
      {"one line", "{\"s\": [\"a\", \"korvel-x\", \"b\"]}", {"s"}, {}, "{\"s\": [\"a\", \"b\"]}"},
      {"one line, added", "{\"s\": [\"korvel-x\", \"a\"]}", {"s"}, {"korvel-y"}, "{\"s\": [\"a\", \"korvel-y\"]}"},
      {"all ours", "{\n  \"s\": [\n    \"korvel-1\",\n    \"korvel-2\"\n  ]\n}", {"s"}, {}, "{\n  \"s\": [\n  ]\n}"},
      {"missing array is created", "{\n  \"a\": 1\n}", {"x", "s"}, {"korvel-1", "korvel-2"},
       "{\n  \"a\": 1,\n  \"x\": {\n    \"s\": [\n      \"korvel-1\",\n      \"korvel-2\"\n    ]\n  }\n}"},
      {"trailing commas", "{\n  \"s\": [\n    1,\n    \"korvel\",\n  ],\n}", {"s"}, {"korvel-2"},
       "{\n  \"s\": [\n    1,\n    \"korvel-2\",\n  ],\n}"},
      {"CRLF and tabs", "{\r\n\t\"s\": [\r\n\t\t1,\r\n\t\t\"korvel\"\r\n\t]\r\n}\r\n", {"s"}, {"korvel-new"},
       "{\r\n\t\"s\": [\r\n\t\t1,\r\n\t\t\"korvel-new\"\r\n\t]\r\n}\r\n"},
      {"nothing ours, nothing added", "{\n  \"s\": [ 1, 2 ]\n}", {"s"}, {}, "{\n  \"s\": [ 1, 2 ]\n}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = jsonc_replace_elements(c.text, c.path, ours, c.added, kLabel);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(*result, c.expected);
    json expected = read(c.text);
    // For the missing array case this creates x and s as null. Looping over null visits nothing,
    // so only the added elements end up in the expected array.
    json& array = (*parent_for_set(expected, c.path))[std::string(c.path.back())];
    // Starts as an array rather than null, so that removing all elements with none added gives [],
    // as the "all ours" case needs.
    json kept = json::array();
    for (const auto& element : array) {
      if (!ours(element)) kept.push_back(element);
    }
    for (const auto& element : c.added) kept.push_back(element);
    array = kept;
    expect_invariant(c.text, *result, expected);
  }
}

TEST(JsoncEditTest, ErrorsEditNothing) {
  // Takes the wording from the reader itself, so the edits must pass its message on unchanged. The
  // text given here has to fail to parse, since error() is read without a check.
  auto reader_error = [](const std::string& text) {
    return parse_lenient_json(text, kLabel, Bom::Skip).error().message;
  };
  struct Case {
    std::string text;
    MemberPath path;
    std::string message;
  } cases[] = {
      {"{", {"a"}, reader_error("{")},
      {"{\"a\": 1,,}", {"a"}, reader_error("{\"a\": 1,,}")},
      {"/* open", {"a"}, kLabel + ": unterminated block comment"},
      {"{\"a\": \"\xFF\"}", {"a"}, kLabel + " is not valid UTF-8 text"},
      {kUtf8Bom + kUtf8Bom + "{}", {"a"}, reader_error(kUtf8Bom + kUtf8Bom + "{}")},
      {"[1]", {"a"}, "Config root must be a JSON object"},
      {"\"text\"", {"a"}, "Config root must be a JSON object"},
      {"{\"a\": 1}", {"a", "b"}, "Config field a must be an object"},
      {"{\"a\": {\"b\": []}}", {"a", "b", "c"}, "Config field b must be an object"},
      {"{\"a\": {\"b\": null}}", {"a", "b", "c", "d"}, "Config field b must be an object"},
  };
  // All three operations must report the same message for a case. A removal below a non-object is
  // thus an error, not an absent member: {"a": 1} with the path a, b names a. A null in the way is
  // refused too, not replaced by a new object.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto set = jsonc_set(c.text, c.path, 1, kLabel);
    ASSERT_FALSE(set) << *set;
    EXPECT_EQ(set.error().message, c.message);
    auto removed = jsonc_remove(c.text, c.path, kLabel);
    ASSERT_FALSE(removed) << *removed;
    EXPECT_EQ(removed.error().message, c.message);
    auto elements = jsonc_replace_elements(c.text, c.path, ours, {"korvel"}, kLabel);
    ASSERT_FALSE(elements) << *elements;
    EXPECT_EQ(elements.error().message, c.message);
  }
  // The target exists but is no array: a number, an object, and a string that merely looks like
  // one. Nothing is added, so the error must come even when there is nothing to write.
  for (const std::string text : {"{\"a\": 1}", "{\"a\": {}}", "{\"a\": \"[]\"}"}) {
    auto elements = jsonc_replace_elements(text, {"a"}, ours, {}, kLabel);
    ASSERT_FALSE(elements) << text;
    EXPECT_EQ(elements.error().message, "Config field a must be an array");
  }
}

// Every operation on one document laid out in many ways reads back as the same change.
TEST(JsoncEditTest, EveryLayoutReadsBackAsTheOneChange) {
  // All layouts read as the same value. In the one with duplicates the later env and k win, so a
  // set must reach the later env, and removing env must take both or the first would come back
  // with A as "0".
  const std::string layouts[] = {
      R"({"env":{"A":"1","B":[1,"korvel"]},"k":true,"n":null})",
      "{\n  \"env\": {\n    \"A\": \"1\",\n    \"B\": [\n      1,\n      \"korvel\"\n    ]\n  },\n  \"k\": true,\n"
      "  \"n\": null\n}\n",
      kUtf8Bom + "{\r\n\t\"env\": {\r\n\t\t\"A\": \"1\",\r\n\t\t\"B\": [1, \"korvel\",],\r\n\t},\r\n\t\"k\": true,\r\n"
             "\t\"n\": null,\r\n}",
      "/* head */ { // open\n  \"env\" /* k */ : /* v */ { \"A\" : \"1\" , \"B\" : [ 1 , /* x */ \"korvel\" ] } ,\n"
      "  \"k\" : true , \"n\" : null // end\n} // tail",
      "{\n  \"env\": {\"A\": \"0\"},\n  \"k\": false,\n  \"env\": {\n      \"A\": \"1\",\n      \"B\": [1, \"korvel\"]\n"
      "  },\n  \"k\": true,\n  \"n\": null\n}",
      "{\n  \"env\": {\n    \"A\": \"1\"\n    , \"B\": [ 1\n      , \"korvel\" ]\n  }\n  , \"k\": true\n  , \"n\": null\n}",
  };
  // Reads as {"x": [1, {}]}: nested braces of a string and a value form an object member. It makes
  // a set write containers inside containers, one of them empty.
  const json value = {{"x", json::array({1, json::object()})}};
  struct Op {
    const char* name;
    MemberPath path;
    int kind;  // 0 set, 1 remove, 2 elements
  } ops[] = {
      {"set A", {"env", "A"}, 0}, {"set C", {"env", "C"}, 0},     {"set new", {"z", "y"}, 0},
      {"set k", {"k"}, 0},        {"remove A", {"env", "A"}, 1},  {"remove B", {"env", "B"}, 1},
      {"remove env", {"env"}, 1}, {"remove n", {"n"}, 1},          {"remove k", {"k"}, 1},
      {"elements B", {"env", "B"}, 2}, {"elements new", {"env", "D"}, 2},
  };
  for (const auto& text : layouts) {
    const json original = read(text);
    for (const auto& op : ops) {
      SCOPED_TRACE(text + " / " + op.name);
      // A fresh copy for each operation, so no change carries over to the next.
      json expected = original;
      // Taken before the edit to the expected value; for "set new" it creates z as null, which
      // parent[key] then turns into an object.
      json& parent = *parent_for_set(expected, op.path);
      const std::string key(op.path.back());
      Result<std::string> result;
      if (op.kind == 0) {
        result = jsonc_set(text, op.path, value, kLabel);
        parent[key] = value;
      } else if (op.kind == 1) {
        result = jsonc_remove(text, op.path, kLabel);
        parent.erase(key);
      } else {
        result = jsonc_replace_elements(text, op.path, ours, {"korvel-2", 3}, kLabel);
        json kept = json::array();
        // The fallback covers D, which no layout has. B goes from [1, "korvel"] to [1] here and
        // ends as [1, "korvel-2", 3]; D ends as ["korvel-2", 3].
        for (const auto& element : parent.value(key, json::array())) {
          if (!ours(element)) kept.push_back(element);
        }
        kept.push_back("korvel-2");
        kept.push_back(3);
        parent[key] = kept;
      }
      ASSERT_TRUE(result) << result.error().message;
      expect_invariant(text, *result, expected);
      // The parsed comparison cannot see a mark, so it is checked on the text: an edit may neither
      // drop nor add one.
      EXPECT_EQ(result->starts_with(kUtf8Bom), text.starts_with(kUtf8Bom));
      // Holds in both directions: a CRLF file keeps CRLF, and a file without it gains none, even
      // when a nested value is written over several lines. One CRLF is enough here; the exact
      // texts in the tables settle each single line break.
      EXPECT_EQ(result->find("\r\n") != std::string::npos, text.find("\r\n") != std::string::npos) << *result;
    }
  }
}

}  // namespace
}  // namespace korvel
