/*
 * Checks how a configured file is taken back without losing what the user did to it afterwards.
 * keep_later_text_changes gets the first, the written and the current text along with a
 * ManagedFile that says which parts are the connector's. The written text tells an untouched part
 * from one changed since, the first text supplies what to put back, and the current text is the
 * one edited. An absent optional stands for an absent file, both going in and coming out. JSON
 * with comments comes first, dotenv lines last.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "actions/keep_changes.hpp"
#include "formats/lenient_json.hpp"

namespace korvel {
namespace {

using Text = std::optional<std::string>;

// The object test has to come first, since value() throws on any other type. An object without a
// name yields the empty string and counts as the user's.
bool korvel_server(const nlohmann::json& element) {
  return element.is_object() && element.value("name", "") == "korvel";
}

// Each owned entry is a path of keys, so provider and korvel together name one member two levels
// deep. As a container, provider stays while it holds something of the user's and goes when korvel
// was all it held. Array elements have no key, so a predicate picks out the connector's.
ManagedFile json_file() {
  ManagedFile file;
  file.label = "settings";
  file.in_place = true;
  file.owned = {{"provider", "korvel"}, {"model"}, {"$version"}};
  file.containers = {{"provider"}};
  file.owned_elements = {{.array = {"servers"}, .ours = korvel_server}};
  return file;
}

// What configure leaves: the user's first file with the connector's members.
const std::string kFirst =
    "{\n"
    "  // mine\n"
    "  \"theme\": \"dark\"\n"
    "}\n";
// Apart from the three new members, the only difference from kFirst is the comma after "dark".
// That comma has to go again when the members do.
const std::string kWritten =
    "{\n"
    "  // mine\n"
    "  \"theme\": \"dark\",\n"
    "  \"provider\": {\n"
    "    \"korvel\": {\n"
    "      \"url\": \"https://gw\"\n"
    "    }\n"
    "  },\n"
    "  \"model\": \"korvel/m\",\n"
    "  \"$version\": 1\n"
    "}\n";

TEST(KeepTextChangesTest, TheUsersLaterEditsAndCommentsSurvive) {
  const std::string current =
      "{\n"
      "  // mine\n"
      "  \"theme\": \"light\", // changed since\n"
      "  \"provider\": {\n"
      "    \"korvel\": {\n"
      "      \"url\": \"https://gw\"\n"
      "    },\n"
      "    \"theirs\": {} // added since\n"
      "  },\n"
      "  \"model\": \"korvel/m\",\n"
      "  \"$version\": 1\n"
      "}\n";
  // Removing korvel, model and $version also takes the commas that separated them, so no stray
  // comma is left after provider. The comments beside the user's own lines stay in place.
  EXPECT_EQ(keep_later_text_changes(kFirst, kWritten, current, json_file()),
            "{\n"
            "  // mine\n"
            "  \"theme\": \"light\", // changed since\n"
            "  \"provider\": {\n"
            "    \"theirs\": {} // added since\n"
            "  }\n"
            "}\n");
}

TEST(KeepTextChangesTest, NothingElseChangedGivesTheFirstBytes) {
  // The byte order mark, the tab and the missing final line break would hardly survive a rewrite,
  // so getting them back shows that the first bytes themselves are returned.
  const std::string odd_first = "\xEF\xBB\xBF{ \"theme\" :\t\"dark\" }";
  // With no first file and nothing but owned members left, the result is no file, not an empty
  // object. A file deleted since is not brought back. If either text cannot be read as an object,
  // the first one is returned as it is, even when it is the broken one.
  struct Case {
    const char* name;
    Text first;
    Text current;
    Text expected;
  } cases[] = {
      {"as written", kFirst, kWritten, kFirst},
      {"layout differs from what the editor writes", odd_first,
       "\xEF\xBB\xBF{ \"theme\" :\t\"dark\",\n  \"model\": \"korvel/m\" }", odd_first},
      {"no file at first", std::nullopt, "{\n  \"model\": \"korvel/m\",\n  \"$version\": 1\n}\n", std::nullopt},
      {"the file went since", kFirst, std::nullopt, std::nullopt},
      {"the current file does not read", kFirst, "{\"model\": ", kFirst},
      {"the first file does not read", "{ broken", kWritten, "{ broken"},
      {"the current root is not an object", kFirst, "[1]", kFirst},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // kWritten goes with all the rows, also those whose current text is laid out differently, so
    // members are matched by value and not by their bytes.
    EXPECT_EQ(keep_later_text_changes(c.first, kWritten, c.current, json_file()), c.expected);
  }
}

TEST(KeepTextChangesTest, MembersChangedSinceStayUnlessForced) {
  const std::string current =
      "{\n"
      "  // mine\n"
      "  \"theme\": \"dark\",\n"
      "  \"model\": \"someone/else\"\n"
      "}\n";
  // model no longer has the written value "korvel/m", so it is now the user's and stays. The other
  // owned members are already gone, which leaves nothing to edit.
  EXPECT_EQ(keep_later_text_changes(kFirst, kWritten, current, json_file()), current);
  // The last argument switches off the comparison with the written text. model then goes whatever
  // its value, and since theme is as it was at first, the first bytes come back.
  EXPECT_EQ(keep_later_text_changes(kFirst, kWritten, current, json_file(), true), kFirst);
  // No written copy: what the file holds now counts as the connector's.
  EXPECT_EQ(keep_later_text_changes(kFirst, std::nullopt, current, json_file()), kFirst);
}

TEST(KeepTextChangesTest, AMemberAddedOnlyWhenAbsentGoesOnlyIfTheConnectorAddedIt) {
  // The connector wrote "$version": 1 where there was none, and left the user's own alone.
  const std::string current_added = "{\n  \"theme\": \"dark\",\n  \"extra\": true,\n  \"$version\": 1\n}\n";
  // $version is absent from the first text and still has the written value 1, so it goes, along
  // with the comma after the member before it.
  EXPECT_EQ(keep_later_text_changes("{\n  \"theme\": \"dark\"\n}\n", kWritten, current_added, json_file()),
            "{\n  \"theme\": \"dark\",\n  \"extra\": true\n}\n");

  const std::string first_own = "{\n  \"$version\": 1, // the user's\n  \"theme\": \"dark\"\n}\n";
  const std::string current_own = "{\n  \"$version\": 1, // the user's\n  \"theme\": \"dark\",\n  \"extra\": true\n}\n";
  // The value is 1 here too, so the written text cannot tell whose it is. The first text can: the
  // member was there already, and the current text comes back untouched.
  EXPECT_EQ(keep_later_text_changes(first_own, kWritten, current_own, json_file()), current_own);
}

TEST(KeepTextChangesTest, OurElementsGoTheUsersStay) {
  const std::string first =
      "{\n"
      "  \"servers\": [\n"
      "    {\"name\": \"local\"} // mine\n"
      "  ]\n"
      "}\n";
  const std::string written =
      "{\n"
      "  \"servers\": [\n"
      "    {\"name\": \"local\"}, // mine\n"
      "    {\n"
      "      \"name\": \"korvel\"\n"
      "    }\n"
      "  ]\n"
      "}\n";
  const std::string current =
      "{\n"
      "  \"servers\": [\n"
      "    {\"name\": \"local\"}, // mine\n"
      "    {\n"
      "      \"name\": \"korvel\"\n"
      "    },\n"
      "    {\"name\": \"added since\"}\n"
      "  ]\n"
      "}\n";
  // The connector's element sits between two of the user's. It goes with its own comma, and the
  // comment after the first element's comma stays where it was.
  EXPECT_EQ(keep_later_text_changes(first, written, current, json_file()),
            "{\n"
            "  \"servers\": [\n"
            "    {\"name\": \"local\"}, // mine\n"
            "    {\"name\": \"added since\"}\n"
            "  ]\n"
            "}\n");
  // With nothing added, the result is the first text, in which "local" has no comma after it.
  EXPECT_EQ(keep_later_text_changes(first, written, written, json_file()), first);

  // An array the connector created, holding only its element: it goes with it.
  const std::string created = "{\n  \"theme\": \"dark\",\n  \"servers\": [\n    {\"name\": \"korvel\"}\n  ]\n}\n";
  // The one-line first text and the many-line current text differ in layout but not in what is
  // left once the element goes, so the first bytes are returned.
  EXPECT_EQ(keep_later_text_changes("{\"theme\": \"dark\"}", created, created, json_file()), "{\"theme\": \"dark\"}");
  const std::string grown = "{\n  \"theme\": \"light\",\n  \"servers\": [\n    {\"name\": \"korvel\"}\n  ]\n}\n";
  // The changed theme rules out the first bytes, so the current text is edited. The array goes as
  // a whole, not left behind empty.
  EXPECT_EQ(keep_later_text_changes("{\"theme\": \"dark\"}", created, grown, json_file()),
            "{\n  \"theme\": \"light\"\n}\n");
}

// Variables are owned by name, with no paths or containers, and the kind selects handling by lines
// instead of JSON.
ManagedFile dotenv_file() {
  ManagedFile file;
  file.label = "env";
  file.in_place = true;
  file.kind = ContentKind::Dotenv;
  file.owned_variables = {"OPENAI_BASE_URL", "KORVEL_API_KEY"};
  return file;
}

TEST(KeepTextChangesTest, DotenvVariablesGoBackAndTheRestStays) {
  // The first line has an export, quotes and a trailing comment that the written line lacks.
  // Putting back just the value would lose them, so the whole line has to return.
  const std::string first = "# mine\r\nexport OPENAI_BASE_URL='https://old' # theirs\r\nOTHER=1\r\n";
  const std::string written = "# mine\r\nexport OPENAI_BASE_URL=https://gw/v1\r\nOTHER=1\r\nKORVEL_API_KEY=kvl-1\r\n";
  // Each variable is judged separately: in the third row the changed address stays while the key,
  // still kvl-1, goes. When forced, the first line returns to its old place and NEW=2 is kept.
  // Without a first file, a single comment of the user's is enough to keep the file.
  struct Case {
    const char* name;
    Text first;
    Text current;
    bool even_if_changed;
    Text expected;
  } cases[] = {
      {"as written: the first line comes back as it was written", first, written, false, first},
      {"a line added since stays", first, written + "NEW=2\r\n", false,
       "# mine\r\nexport OPENAI_BASE_URL='https://old' # theirs\r\nOTHER=1\r\nNEW=2\r\n"},
      {"a value changed since stays", first, "# mine\r\nOPENAI_BASE_URL=https://mine\r\nOTHER=1\r\nKORVEL_API_KEY=kvl-1\r\n",
       false, "# mine\r\nOPENAI_BASE_URL=https://mine\r\nOTHER=1\r\n"},
      {"unless forced", first, "# mine\r\nOPENAI_BASE_URL=https://mine\r\nOTHER=1\r\nNEW=2\r\n", true,
       "# mine\r\nexport OPENAI_BASE_URL='https://old' # theirs\r\nOTHER=1\r\nNEW=2\r\n"},
      {"no file at first", std::nullopt, "OPENAI_BASE_URL=https://gw/v1\nKORVEL_API_KEY=kvl-1\n", false,
       std::nullopt},
      {"no file at first, a comment added since", std::nullopt,
       "# notes\nOPENAI_BASE_URL=https://gw/v1\nKORVEL_API_KEY=kvl-1\n", false, "# notes\n"},
      {"the file went since", first, std::nullopt, false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The written text has an export and CRLF endings, while the rows without a first file have
    // neither. Their variables still count as unchanged, so the value is compared and not the
    // line.
    EXPECT_EQ(keep_later_text_changes(c.first, written, c.current, dotenv_file(), c.even_if_changed), c.expected);
  }
}

}  // namespace
}  // namespace korvel
