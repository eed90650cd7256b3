/*
 * Checks the text side of the Codex configuration: building the two managed blocks, merging them
 * around the user's text, judging the result and reading settings back out. The merge puts the
 * model block first, the user's remaining lines in the middle and the provider block last, because
 * in TOML top-level keys have to come before the first table header. The tables of merge cases go
 * through expect_merge, which asks for the exact text, valid TOML and no change on a second merge.
 * The later tests cover when a merge is refused, what the refusal may show, and which lines count
 * as a block.
 */
#include "clients/codex/config_block.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <regex>

#include "store/data_files.hpp"
#include "support/test_home.hpp"

namespace korvel {
namespace {

class ConfigBlockTest : public testing::TempHomeTest {
 protected:
  std::string model_block() { return codex_model_block("gpt-5-5", codex_catalog_path()); }
  std::string provider_block() { return codex_provider_block("https://korvel.ai/v1", "kvl"); }
  std::string merge(const std::string& existing) {
    return merge_codex_config(existing, model_block(), provider_block());
  }
  // The merged text with the user's part in the middle.
  std::string wrapped(const std::string& rest) {
    // An empty rest adds no separator of its own, so the two blocks then stand one blank line
    // apart.
    return model_block() + "\n\n" + (rest.empty() ? "" : rest + "\n\n") + provider_block() + "\n";
  }
  // The blocks around the expected rest; TOML reads the result, and merging it again changes
  // nothing.
  void expect_merge(const char* name, const std::string& existing, const std::string& rest) {
    std::string merged = merge(existing);
    EXPECT_EQ(merged, wrapped(rest)) << name;
    // The empty first argument counts as a file that parsed, so a fault in the merged text is
    // reported and not excused as the user's own.
    auto parsed = check_codex_merge("", merged);
    EXPECT_TRUE(parsed) << name << ": " << parsed.error().message;
    // Connecting twice merges a file that is already merged; without this property the file would
    // grow or shift from one run to the next.
    EXPECT_EQ(merge(merged), merged) << name;
  }
};

TEST_F(ConfigBlockTest, BlocksAreExact) {
  // A TOML basic string: Windows paths have every backslash doubled.
  std::string catalog;
  for (char c : (data_dir() / "codex-models.json").string()) catalog += c == '\\' ? "\\\\" : std::string(1, c);
  EXPECT_EQ(codex_model_block("my \"m\"", codex_catalog_path()),
            "# >>> Korvel Codex Connector\n"
            "model = \"my \\\"m\\\"\"\n"
            "model_provider = \"tolvarine\"\n"
            "model_catalog_json = \"" + catalog + "\"\n"
            "# <<< Korvel Codex Connector");
  std::string provider = provider_block();
  EXPECT_TRUE(provider.starts_with(
      "# >>> Korvel Codex Connector\n"
      "[model_providers.tolvarine]\n"
      "name = \"Korvel\"\n"
      "base_url = \"https://korvel.ai/v1\"\n"
      "wire_api = \"responses\"\n"
      "supports_websockets = false\n"
      "experimental_bearer_token = \"kvl\"\n"
      "models = [\n"
      "    { model = \"claude-sonnet-4-6\", display_name = \"Claude Sonnet 4.6\" },\n"
      "    { model = \"claude-opus-4-8\", display_name = \"Claude Opus 4.8\" },\n"));
  EXPECT_TRUE(provider.ends_with(
      "    { model = \"gpt-5-5\", display_name = \"GPT-5.5\" },\n"
      "    { model = \"gpt-5-4\", display_name = \"GPT-5.4\" }\n"
      "]\n"
      "# <<< Korvel Codex Connector"));
  // The two checks above cover both ends, and the count covers the middle: 23 line breaks make 24
  // lines, eight up to the opening of the list, fourteen models and two closing lines.
  EXPECT_EQ(std::count(provider.begin(), provider.end(), '\n'), 23);
}

TEST_F(ConfigBlockTest, MergeCases) {
  const std::string start(kCodexStartMarker), end(kCodexEndMarker);
  // rest is what must remain of existing. A block is cut as a unit when both markers stand on
  // lines of their own; a start marker without an end loses just its own line, so later user lines
  // survive. A removed provider table runs to the next header, which is why a blank line or an end
  // marker inside it goes too, while an end marker elsewhere stays.
  struct Case {
    const char* name;
    std::string existing;
    std::string rest;
  } cases[] = {
      {"empty", "", ""},
      {"only blank lines", "\n\n  \n", ""},
      {"CRLF", "a = 1\r\n[t]\r\nb = 2\r\n", "a = 1\n[t]\nb = 2"},
      {"top-level model lines go", "model = \"o3\"\n  model_provider = \"x\"\nmodel_catalog_json = \"c\"\nkeep = 1",
       "keep = 1"},
      {"unspaced key goes", "model=\"o3\"\nmodel =\"x\"", ""},
      {"model in a profile table stays", "[profiles.fast]\nmodel = \"o4\"", "[profiles.fast]\nmodel = \"o4\""},
      {"stray provider table goes", "a = 1\n[model_providers.tolvarine]\nbase_url = \"old\"\n\n[other]\nx = 1",
       "a = 1\n[other]\nx = 1"},
      {"spaced provider header goes", "[ model_providers.tolvarine ]\nbase_url = \"mine\"", ""},
      {"old blocks go", start + "\nmodel = \"a\"\n" + end + "\n\nuser = 1\n\n" + start + "\n[model_providers.tolvarine]\n" + end + "\n",
       "user = 1"},
      {"stray end marker at top level stays", end + "\nx = 1", end + "\nx = 1"},
      {"stray end marker in provider table goes", "[model_providers.tolvarine]\n" + end + "\n[t]\n" + end,
       "[t]\n" + end},
      {"indented start marker is recognised", "  " + start + "\nmodel = \"a\"\n" + end + "\nz = 1", "z = 1"},
      {"marker inside a line is no block", "# note: " + start + "\nz = 1", "# note: " + start + "\nz = 1"},
      {"start marker without end keeps later lines", "a = 1\n" + start + "\nb = 2\n[t]\nc = 3",
       "a = 1\nb = 2\n[t]\nc = 3"},
  };
  for (const auto& c : cases) expect_merge(c.name, c.existing, c.rest);
}

// Each way TOML lets a line be written: what the merge drops, and what it keeps byte for byte.
TEST_F(ConfigBlockTest, MergeReadsTomlStatements) {
  const std::string start(kCodexStartMarker), end(kCodexEndMarker);
  struct Case {
    const char* name;
    std::string existing;
    std::string rest;
  } cases[] = {
      {"any white space around =", "model=\"a\"\nmodel_provider\t=  \"b\"\nmodel_catalog_json   =\"c\"\nk = 1",
       "k = 1"},
      {"quoted top-level keys", R"("model" = "a"
'model_provider' = 'b'
"model_\u0063atalog_json" = "c")",
       ""},
      {"a comment after the key", "model = \"a\" # mine\nk = 1", "k = 1"},
      {"keys that only begin like a managed key stay",
       "models = 1\nmodel_reasoning_effort = \"high\"\n\"model.x\" = 2\nmodel-x = 3",
       "models = 1\nmodel_reasoning_effort = \"high\"\n\"model.x\" = 2\nmodel-x = 3"},
      {"a header with a comment ends the top level", "[profiles.fast] # quick\nmodel = \"o4\"",
       "[profiles.fast] # quick\nmodel = \"o4\""},
      {"an array of tables ends the top level", "[[profiles]]\nmodel = \"o4\"\n[[ profiles ]] # two\nmodel = \"o5\"",
       "[[profiles]]\nmodel = \"o4\"\n[[ profiles ]] # two\nmodel = \"o5\""},
      {"provider header with a comment", "a = 1\n[model_providers.tolvarine] # old\nbase_url = \"x\"\n[t]\nb = 2",
       "a = 1\n[t]\nb = 2"},
      {"provider header with spaces and quotes", R"([ model_providers . "tolvarine" ]
name = "a"
[model_providers.'tolvarine']
["model_providers".tolvarine]
x = 1
[u])",
       "[u]"},
      {"other providers stay", R"([model_providers.mine]
base_url = "m"
[model_providers."tolvarine.x"]
y = 1)",
       R"([model_providers.mine]
base_url = "m"
[model_providers."tolvarine.x"]
y = 1)"},
      {"a table below the provider stays", "[model_providers.tolvarine.http_headers]\nX-Team = \"a\"",
       "[model_providers.tolvarine.http_headers]\nX-Team = \"a\""},
      {"dotted top-level keys into the provider", R"(model_providers.tolvarine.base_url = "x"
model_providers . 'tolvarine' . name = "y"
model_providers.tolvarine = { name = "z" }
model_providers.mine.name = "m")",
       R"(model_providers.mine.name = "m")"},
      {"provider keys under the providers table", R"([model_providers]
tolvarine.base_url = "x"
mine = { name = "m" }
tolvarine = { name = "y" })",
       R"([model_providers]
mine = { name = "m" })"},
      {"no header or key inside a multi-line string", R"(a = """
[model_providers.tolvarine]
model = "x"
"""
b = '''
[t]
'''
model = "y")",
       R"(a = """
[model_providers.tolvarine]
model = "x"
"""
b = '''
[t]
''')"},
      {"escaped and doubled quotes do not end a multi-line string", R"(a = """x\"""
model = 1
"""""
b = '''x''''
model = 2)",
       R"(a = """x\"""
model = 1
"""""
b = '''x'''')"},
      {"a managed key goes with every line of its value", R"(model = """
o3
[t]
"""
model_provider = [
  "a",
]
k = 1)",
       "k = 1"},
      {"no header inside a multi-line array", "list = [\n  [1, 2],\n  [3]\n]\nmodel = \"x\"\nk = 1",
       "list = [\n  [1, 2],\n  [3]\n]\nk = 1"},
      {"quotes, brackets and hashes inside strings", R"(a = "[\""
b = '['
c = "#" # [
model = "x")",
       R"(a = "[\""
b = '['
c = "#" # [)"},
      {"byte order mark", "\xEF\xBB\xBFmodel = \"o3\"\nk = 1", "k = 1"},
      {"an old block inside a multi-line array", "k = [\n" + start + "\nmodel = 1\n" + end + "\n  1,\n]\nmodel = 2",
       "k = [\n  1,\n]"},
  };
  // In the last case the old block is cut out although the array around it is still open. The
  // merge must still find the array's end after the gap, so that the final model line is seen as
  // top level and goes.
  for (const auto& c : cases) expect_merge(c.name, c.existing, c.rest);
}

TEST_F(ConfigBlockTest, CheckRefusesOnlyWhatTheMergeBroke) {
  // refused asks whether the merge is to blame. With existing already unreadable, the merged text
  // fails as well, but the check passes because the fault was there before. An empty file parses,
  // so there the same broken line is refused.
  struct Case {
    const char* name;
    std::string existing;
    std::string merged;
    bool refused;
  } cases[] = {
      {"both read", "a = 1", "a = 2", false},
      {"an empty file counts as read", "", "a = ", true},
      {"the user's file was already broken", "a = ", "a = ", false},
      {"a duplicate key", "a = 1", "a = 1\na = 2", true},
      {"an inline providers table cannot take the provider",
       "model_providers = { mine = { name = \"m\" } }", merge("model_providers = { mine = { name = \"m\" } }"), true},
  };
  for (const auto& c : cases) {
    auto checked = check_codex_merge(c.existing, c.merged);
    ASSERT_EQ(!checked, c.refused) << c.name;
    if (!c.refused) continue;
    EXPECT_TRUE(std::regex_match(checked.error().message,
                                 std::regex(R"(Could not merge the Codex configuration: .+ \(line \d+, column \d+\))")))
        << checked.error().message;
  }
}

TEST_F(ConfigBlockTest, RefusalNeverShowsTheKey) {
  // The user's text leaves a literal string open once the old block goes; the key would close it
  // and the parser stops inside the provider block.
  const std::string key = "kvl-abc'''def-0123456789";
  const std::string existing =
      "a = '''\n" + std::string(kCodexStartMarker) + "\n'''\n" + std::string(kCodexEndMarker) + "\n";
  // Before the merge the text is valid: the start marker sits inside the string a, and the end
  // marker is a comment. Cutting from marker to marker also takes the closing quotes, leaving a =
  // ''' open until the quotes inside the key. This assertion matters because an unreadable
  // original would make the check pass.
  ASSERT_TRUE(check_codex_merge("", existing));
  std::string merged = merge_codex_config(existing, model_block(), codex_provider_block("https://x", key));
  auto checked = check_codex_merge(existing, merged);
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().message.find("def-0123"), std::string::npos) << checked.error().message;
}

TEST_F(ConfigBlockTest, BlockSettingsComeFromTheBlocksOnly) {
  const std::string start(kCodexStartMarker), end(kCodexEndMarker);
  // In a merged file the model comes from the first block and the URL from the second, so the
  // reader gathers values over several blocks. A block that fails to parse does not stop it: the
  // unterminated string spoils the first one, and "c" is still found in the next. A value of
  // another type counts as absent, as model = 5 shows.
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::string> model;
    std::optional<std::string> base_url;
  } cases[] = {
      {"a merged file with a profile and a stray URL", merge("[profiles.p]\nmodel = \"o4\"\nbase_url = \"stray\""),
       "gpt-5-5", "https://korvel.ai/v1"},
      {"escapes are decoded",
       merge_codex_config("", codex_model_block("a\"b\\c\t\xC3\xA9", "/c"), codex_provider_block("https://x/\"q\"", "k")),
       "a\"b\\c\t\xC3\xA9", "https://x/\"q\""},
      {"keys outside the markers are not read", "model = \"o3\"\nbase_url = \"u\"\n" + start + "\n" + end,
       std::nullopt, std::nullopt},
      {"a lone start marker opens no block", "x = 1\n" + start + "\nmodel = \"o3\"", std::nullopt, std::nullopt},
      {"a block that does not read is skipped",
       start + "\nmodel = \"a\nmodel = \"b\"\n" + end + "\n" + start + "\nmodel = \"c\"\n" + end, "c", std::nullopt},
      {"a model that is no string", start + "\nmodel = 5\n" + end, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    auto settings = read_codex_block_settings(c.text);
    EXPECT_EQ(settings.model, c.model) << c.name;
    EXPECT_EQ(settings.base_url, c.base_url) << c.name;
  }
}

// Looser than the merge, which needs a marker on its own line: here text before and after it is
// accepted, but a marker cut short is not.
TEST_F(ConfigBlockTest, MarkerTestIsASubstringTest) {
  EXPECT_TRUE(has_codex_block("x = 1 # >>> Korvel Codex Connector trailing"));
  EXPECT_FALSE(has_codex_block("# >>> Korvel Codex"));
}

}  // namespace
}  // namespace korvel
