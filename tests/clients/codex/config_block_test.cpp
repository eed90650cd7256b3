#include "clients/codex/config_block.hpp"

#include <gtest/gtest.h>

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
    return model_block() + "\n\n" + (rest.empty() ? "" : rest + "\n\n") + provider_block() + "\n";
  }
};

TEST_F(ConfigBlockTest, TomlStringEscapes) {
  EXPECT_EQ(toml_string("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(toml_string("tab\tnl\ncr\rbs\bff\f"), "\"tab\\tnl\\ncr\\rbs\\bff\\f\"");
  EXPECT_EQ(toml_string(std::string("\x01\x1F\x7F", 3)), "\"\\u0001\\u001F\\u007F\"");
  EXPECT_EQ(toml_string("\xD0\x96 \xF0\x9F\x98\x80"), "\"\xD0\x96 \xF0\x9F\x98\x80\"");
}

TEST_F(ConfigBlockTest, BlocksAreExact) {
  EXPECT_EQ(codex_model_block("my \"m\"", codex_catalog_path()),
            "# >>> Korvel Codex Connector\n"
            "model = \"my \\\"m\\\"\"\n"
            "model_provider = \"tolvarine\"\n"
            "model_catalog_json = \"" + (data_dir() / "codex-models.json").string() + "\"\n"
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
  EXPECT_EQ(std::count(provider.begin(), provider.end(), '\n'), 23);
}

TEST_F(ConfigBlockTest, MergeCases) {
  const std::string start(kCodexStartMarker), end(kCodexEndMarker);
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
      {"unspaced key stays", "model=\"o3\"\nmodel =\"x\"", "model=\"o3\"\nmodel =\"x\""},
      {"model in a profile table stays", "[profiles.fast]\nmodel = \"o4\"", "[profiles.fast]\nmodel = \"o4\""},
      {"stray provider table goes", "a = 1\n[model_providers.tolvarine]\nbase_url = \"old\"\n\n[other]\nx = 1",
       "a = 1\n[other]\nx = 1"},
      {"spaced provider header stays", "[ model_providers.tolvarine ]\nbase_url = \"mine\"",
       "[ model_providers.tolvarine ]\nbase_url = \"mine\""},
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
  for (const auto& c : cases) {
    EXPECT_EQ(merge(c.existing), wrapped(c.rest)) << c.name;
    // Merging the result again gives the same text.
    EXPECT_EQ(merge(merge(c.existing)), merge(c.existing)) << c.name;
  }
}

TEST_F(ConfigBlockTest, MarkerTestIsASubstringTest) {
  EXPECT_TRUE(has_codex_block("x = 1 # >>> Korvel Codex Connector trailing"));
  EXPECT_FALSE(has_codex_block("# >>> Korvel Codex"));
}

}  // namespace
}  // namespace korvel
