/*
 * Checks the model entries that Korvel gives Codex in two forms: a catalog file written whole, and
 * a patch of the cache file that Codex keeps. The catalog tests compare text, order and priorities
 * after write_codex_catalog. The cache tests write a cache, call refresh_models_cache with a
 * chosen model, then read back the cache or its pristine copy. That copy is taken once, so a test
 * that needs a new one must clear the data folder first.
 */
#include "clients/codex/model_catalog.hpp"

#include <gtest/gtest.h>

#include "clients/codex/codex_paths.hpp"
#include "store/data_files.hpp"
#include "support/test_home.hpp"

namespace korvel {
namespace {

using json = nlohmann::json;
using testing::read_file;
using testing::write_file;

class ModelCatalogTest : public testing::TempHomeTest {
 protected:
  json cache() { return json::parse(read_file(codex_models_cache_path())); }
  // Non-object items are skipped first, because value() throws on them and one cache below holds a
  // bare string. An absent slug gives a null json; indexing that yields null, so the caller's
  // comparison fails instead of throwing.
  json entry_of(const json& document, const std::string& slug) {
    for (const auto& e : document["models"]) {
      if (e.is_object() && e.value("slug", "") == slug) return e;
    }
    return nullptr;
  }
};

TEST_F(ModelCatalogTest, EntryText) {
  // nlohmann::json keeps object keys sorted, so the expected text is alphabetical whatever order
  // the entry is built in. Inside the raw string, \n is the two-character escape that dump writes,
  // not a line break.
  EXPECT_EQ(catalog_entry("gpt-5-5", "GPT-5.5", 3).dump(2),
            R"({
  "apply_patch_tool_type": "freeform",
  "base_instructions": "You are Codex, a coding agent. Follow the user's instructions and the repository guidance.",
  "context_window": 200000,
  "default_reasoning_level": "medium",
  "default_reasoning_summary": "none",
  "default_verbosity": "low",
  "description": "Korvel route through korvel.ai.",
  "display_name": "GPT-5.5",
  "effective_context_window_percent": 95,
  "experimental_supported_tools": [],
  "input_modalities": [
    "text"
  ],
  "max_context_window": 200000,
  "model": "gpt-5-5",
  "model_messages": {
    "instructions_template": "You are Codex, a coding agent. Follow the user's instructions and the repository guidance.\n\n{{ personality }}",
    "instructions_variables": {
      "personality_default": "",
      "personality_friendly": "",
      "personality_pragmatic": ""
    }
  },
  "priority": 3,
  "shell_type": "shell_command",
  "slug": "gpt-5-5",
  "support_verbosity": true,
  "supported_in_api": true,
  "supported_reasoning_levels": [
    {
      "description": "Fast responses with lighter reasoning",
      "effort": "low"
    },
    {
      "description": "Balances speed and reasoning depth",
      "effort": "medium"
    },
    {
      "description": "Greater reasoning depth for complex tasks",
      "effort": "high"
    },
    {
      "description": "Extra reasoning depth for large tasks",
      "effort": "xhigh"
    }
  ],
  "supports_image_detail_original": true,
  "supports_parallel_tool_calls": true,
  "supports_reasoning_summaries": true,
  "supports_search_tool": true,
  "truncation_policy": {
    "limit": 10000,
    "mode": "tokens"
  },
  "use_responses_lite": false,
  "visibility": "list"
})");
}

TEST_F(ModelCatalogTest, CatalogOrderForListedAndUnlistedModels) {
  struct Case {
    const char* chosen;
    std::vector<std::pair<std::string, std::string>> first_entries;  // slug, display name
    // 14 when the chosen model is already listed and only moves to the front; 15 when it is
    // unlisted and is added.
    std::size_t count;
  } cases[] = {
      {"claude-sonnet-5",
       {{"claude-sonnet-5", "claude-sonnet-5"}, {"claude-sonnet-4-6", "Claude Sonnet 4.6"},
        {"claude-opus-4-8", "Claude Opus 4.8"}},
       14},
      {"my-model", {{"my-model", "my-model"}, {"claude-sonnet-4-6", "Claude Sonnet 4.6"}}, 15},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(write_codex_catalog(c.chosen));
    std::string text = read_file(codex_catalog_path());
    EXPECT_TRUE(text.starts_with("{\n  \"models\": [\n    {\n      \"apply_patch_tool_type\""));
    EXPECT_TRUE(text.ends_with("\"visibility\": \"list\"\n    }\n  ]\n}")) << "no final line break";
    auto models = json::parse(text)["models"];
    ASSERT_EQ(models.size(), c.count);
    for (std::size_t i = 0; i < models.size(); ++i) EXPECT_EQ(models[i]["priority"], i);
    for (std::size_t i = 0; i < c.first_entries.size(); ++i) {
      EXPECT_EQ(models[i]["slug"], c.first_entries[i].first);
      EXPECT_EQ(models[i]["model"], c.first_entries[i].first);
      EXPECT_EQ(models[i]["display_name"], c.first_entries[i].second);
    }
    EXPECT_EQ(models.back()["slug"], "gpt-5-4");
  }
}

// One of the fourteen wanted models is already cached, so it is overwritten at index 3. The other
// thirteen go after the four existing items, the bare string included, which makes 17.
TEST_F(ModelCatalogTest, CachePatchBuildsKorvelEntriesFromCodexsOwn) {
  const std::string original = R"({"fetched_at": "t", "models": [
    {"slug": "gpt-5-codex", "tool_mode": "x", "display_name": "Codex", "extra": 1},
    {"slug": "o3", "display_name": "o3", "extra": 2, "multi_agent_version": 2, "priority": 9},
    "not an object",
    {"slug": "claude-opus-4-8", "stale": true}
  ]})";
  write_file(codex_models_cache_path(), original);
  auto written = refresh_models_cache("claude-opus-4-8");
  ASSERT_TRUE(written);
  EXPECT_EQ(*written, codex_models_cache_path());
  std::string text = read_file(codex_models_cache_path());
  EXPECT_EQ(text.find('\n'), std::string::npos) << "compact";
  EXPECT_EQ(text.find(": "), std::string::npos) << "compact";

  auto document = json::parse(text);
  auto models = document["models"];
  ASSERT_EQ(models.size(), 4u + 13u) << "one in place, thirteen appended";
  EXPECT_EQ(models[3]["slug"], "claude-opus-4-8") << "replaced where it stood";
  auto chosen = models[3];
  EXPECT_FALSE(chosen.contains("stale"));
  // gpt-5-codex comes first but has tool_mode, so o3 is the template and its extra of 2 carries
  // over. Its multi_agent_version is dropped and its priority of 9 overwritten.
  EXPECT_EQ(chosen["extra"], 2) << "built from the first foreign entry without tool_mode";
  EXPECT_FALSE(chosen.contains("multi_agent_version"));
  EXPECT_EQ(chosen["priority"], 0);
  EXPECT_EQ(chosen["display_name"], "Claude Opus 4.8");
  EXPECT_EQ(chosen["description"], "Korvel route through korvel.ai.");
  EXPECT_EQ(chosen["visibility"], "list");
  EXPECT_EQ(chosen["supported_in_api"], true);
  EXPECT_EQ(chosen["apply_patch_tool_type"], "freeform");
  EXPECT_EQ(chosen["context_window"], 200000);
  EXPECT_EQ(chosen["max_context_window"], 200000);
  // Cache priorities do not follow the position as the catalog's do, where this model is last with
  // 13 or 14.
  EXPECT_EQ(entry_of(document, "gpt-5-4")["priority"], 6);
  EXPECT_EQ(models[0]["tool_mode"], "x") << "Codex's own entries stay";
  EXPECT_EQ(document["fetched_at"], "t");
  EXPECT_EQ(read_file(models_cache_pristine_path()), original);

  // Again: nothing changes.
  ASSERT_TRUE(refresh_models_cache("claude-opus-4-8"));
  // The second run must recognise the fourteen entries of the first and replace them in place;
  // appending them again would give 31 items instead of 17.
  EXPECT_EQ(read_file(codex_models_cache_path()), text);
}

// No cached slug matches a wanted one, so all fifteen are appended after o3. The chosen model
// lands last, at index 15, where the catalog puts it first, but it still gets priority 0.
TEST_F(ModelCatalogTest, UnlistedChosenModelIsTheFifteenthTarget) {
  write_file(codex_models_cache_path(), R"({"models": [{"slug": "o3", "tool_mode": "t"}]})");
  ASSERT_TRUE(refresh_models_cache("my-model"));
  auto document = cache();
  ASSERT_EQ(document["models"].size(), 16u);
  auto mine = document["models"][15];
  EXPECT_EQ(mine["slug"], "my-model");
  EXPECT_EQ(mine["display_name"], "my-model");
  EXPECT_EQ(mine["priority"], 0);
  EXPECT_FALSE(mine.contains("tool_mode")) << "the only template had it; it is removed";
  EXPECT_EQ(entry_of(document, "claude-sonnet-5")["priority"], 6);
}

// Inputs with nothing to build from: text that does not parse, a top level or models member of the
// wrong type, a missing member, and lists that hold only wanted slugs and so no template.
TEST_F(ModelCatalogTest, CachesLeftUntouched) {
  const char* contents[] = {
      "not json",
      R"([1, 2])",
      R"({"models": {}})",
      R"({"other": []})",
      R"({"models": [{"slug": "claude-sonnet-5"}, {"slug": "gpt-5-4"}]})",  // no foreign entry
      R"({"models": [{"slug": "my-model"}]})",                              // the chosen one
  };
  for (const char* content : contents) {
    // The pristine copy is not replaced once taken, so without this the second row would still
    // find the first row's content there.
    fs::remove_all(data_dir());
    write_file(codex_models_cache_path(), content);
    auto result = refresh_models_cache("my-model");
    ASSERT_TRUE(result) << content;
    // Success with an empty optional means that no cache was written, which is distinct from an
    // error.
    EXPECT_FALSE(result->has_value()) << content;
    EXPECT_EQ(read_file(codex_models_cache_path()), content);
    EXPECT_EQ(read_file(models_cache_pristine_path()), content) << "taken before the parse";
  }
}

TEST_F(ModelCatalogTest, NoCacheMeansNothingAtAll) {
  auto result = refresh_models_cache("gpt-5-5");
  ASSERT_TRUE(result);
  EXPECT_FALSE(result->has_value());
  EXPECT_FALSE(fs::exists(data_dir()));
}

TEST_F(ModelCatalogTest, PristineCopyIsTakenOnce) {
  write_file(codex_models_cache_path(), R"({"models": [{"slug": "o3"}]})");
  ASSERT_TRUE(refresh_models_cache("gpt-5-5"));
  // Stands for Codex rewriting its cache after the first patch. The second refresh must still keep
  // the o3 copy.
  write_file(codex_models_cache_path(), R"({"models": [{"slug": "o4"}]})");
  ASSERT_TRUE(refresh_models_cache("gpt-5-5"));
  EXPECT_EQ(read_file(models_cache_pristine_path()), R"({"models": [{"slug": "o3"}]})");
}

}  // namespace
}  // namespace korvel
