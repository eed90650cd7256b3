// The keys no preview or error text may show, and the places in each client's files that hold one.
#include "clients/known_keys.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/constants.hpp"
#include "clients/claude.hpp"
#include "actions/codex.hpp"
#include "clients/codex/codex_paths.hpp"
#include "clients/codex/config_block.hpp"
#include "actions/configure.hpp"
#include "clients/registry.hpp"
#include "store/data_files.hpp"
#include "support/test_home.hpp"

namespace korvel {
namespace {

using testing::read_file;
using testing::ScopedEnv;
using testing::write_file;

bool contains(const std::vector<std::string>& keys, const std::string& key) {
  return std::ranges::find(keys, key) != keys.end();
}

// The index is the file's position in the client's list, so the tables below depend on that order.
// A position past the end throws from at() instead of reading another client's file.
const ManagedFile& file_of(std::string_view tool, std::size_t index) {
  return find_client(tool)->files.at(index);
}

// The key variable is cleared for every test here. A key set in the environment of whoever runs
// the tests would otherwise join the known keys and break the checks for an empty list and for
// exact counts.
class KnownKeysTest : public testing::TempHomeTest {
  ScopedEnv no_variable_{kApiKeyVariable, std::nullopt};
};

// Configure writes each key where the file's secret places say, and into no file without one:
// a key the connector wrote somewhere else would never be known.
TEST_F(KnownKeysTest, SecretPlacesAreWhereConfigureWritesTheKey) {
  // Each client gets a key of its own, so a key found in a file can only come from that client's
  // connect.
  struct Case {
    std::string tool;
    std::string key;
  } cases[] = {
      {"claude", "kvl-claude-key-0001"}, {"kilo", "kvl-kilo-key-0002"}, {"roo", "kvl-roo-key-0003"},
      {"opencode", "kvl-opencode-key-0004"}, {"qwen", "kvl-qwen-key-0005"}, {"pi", "kvl-pi-key-0006"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool);
    auto done = configure_tool(c.tool, c.key, "gpt-5-5");
    ASSERT_TRUE(done) << done.error().message;
    std::size_t holding = 0;
    for (const auto& file : find_client(c.tool)->files) {
      const std::string bytes = read_file(file.path());
      // Two independent looks at the same bytes: secret_values reads the listed places, while the
      // plain search below finds the key anywhere. They must agree, so a key written outside the
      // listed places fails here.
      const auto values = secret_values(file, bytes);
      if (bytes.find(c.key) == std::string::npos) {
        EXPECT_TRUE(values.empty()) << file.label;
        continue;
      }
      ++holding;
      EXPECT_EQ(values, std::vector<std::string>{c.key}) << file.label << " holds the key elsewhere";
    }
    // One file per client holds the key. Zero would mean the loop above had only checked files
    // without it.
    EXPECT_EQ(holding, 1u);
  }
  // Codex is connected through its own function, and its key is read back from the config file by
  // codex_secret_values.
  ASSERT_TRUE(codex_connect(gateway_base_url(), "gpt-5-5", "kvl-codex-key-0007"));
  EXPECT_EQ(codex_secret_values(read_file(codex_config_path())),
            std::vector<std::string>{"kvl-codex-key-0007"});

  // All the connects above ran in the same home, so one call has to gather the keys of every
  // client, not just the latest.
  const auto known = known_keys();
  for (const auto& c : cases) EXPECT_TRUE(contains(known, c.key)) << c.key;
  EXPECT_TRUE(contains(known, "kvl-codex-key-0007"));
}

TEST_F(KnownKeysTest, EveryKeyTheConnectorWroteAndTheKeysGiven) {
  EXPECT_TRUE(known_keys().empty());
  EXPECT_FALSE(fs::exists(data_dir())) << "reading the known keys creates nothing";

  ASSERT_TRUE(configure_tool("claude", "kvl-old-key-000001", "gpt-5-5"));
  // The second connect replaces the first key in the live file, so from here on the old key
  // survives only in a saved copy.
  ASSERT_TRUE(configure_tool("claude", "kvl-new-key-000002", "gpt-5-5"));
  // The user's own file later: the copies still name both keys.
  write_file(claude_settings_path(), "{}");
  write_file(legacy_api_key_path(), " kvl-legacy-key-0003\n");
  ScopedEnv variable(kApiKeyVariable, "  kvl-variable-key-04 ");

  // The legacy file, the variable and the argument all carry spaces or a line end. The expected
  // keys are the trimmed ones, because a key kept with its padding would not match the bare key in
  // a preview or error text.
  const auto known = known_keys("  kvl-given-key-05\n");
  for (const char* key : {"kvl-old-key-000001", "kvl-new-key-000002", "kvl-legacy-key-0003",
                          "kvl-variable-key-04", "kvl-given-key-05"}) {
    EXPECT_TRUE(contains(known, key)) << key;
  }
  // Two connects, the legacy file, the variable and the given key make five. The exact count also
  // rules out an untrimmed twin of one of them.
  EXPECT_EQ(known.size(), 5u);
  // The given key is now one that a connect already wrote, so it adds nothing, and
  // kvl-given-key-05 is no longer passed: 5 - 1 = 4.
  EXPECT_EQ(known_keys("kvl-new-key-000002").size(), 4u) << "each key once";
}

TEST_F(KnownKeysTest, BytesHoldAKeyAtASecretPlaceOrWhereverAKnownOneStands) {
  const std::vector<std::string> known = {"kvl-known-key-0123"};
  struct Case {
    const char* name;
    std::string tool;
    std::size_t file;
    std::string bytes;
    bool holds_known;  // with `known`
    // Differs from holds_known only where a known key stands outside a secret place, as in a
    // header, a comment or another variable. At a secret place any value that is not blank counts,
    // even the single letter "k".
    bool holds_alone;  // with no known key
  } cases[] = {
      {"Claude's token", "claude", 0, R"({"env": {"ANTHROPIC_AUTH_TOKEN": "someone-else"}})", true, true},
      {"a blank token", "claude", 0, R"({"env": {"ANTHROPIC_AUTH_TOKEN": "  "}})", false, false},
      {"a known key in a header", "claude", 0,
       R"({"env": {"ANTHROPIC_CUSTOM_HEADERS": "x-korvel: kvl-known-key-0123"}})", true, false},
      {"a known key in a comment", "kilo", 0, "// kvl-known-key-0123\n{}", true, false},
      {"Kilo's key", "kilo", 0, R"({"provider": {"korvel": {"options": {"apiKey": "k"}}}})", true, true},
      {"another provider's key is not ours", "kilo", 0,
       R"({"provider": {"other": {"options": {"apiKey": "k"}}}})", false, false},
      {"Roo's profile", "roo", 0,
       R"({"providerProfiles": {"apiConfigs": {"Korvel": {"openAiApiKey": "k"}}}})", true, true},
      {"OpenCode's login", "opencode", 1, R"({"korvel": {"type": "api", "key": "k"}})", true, true},
      {"pi's provider", "pi", 0, R"({"providers": {"korvel": {"apiKey": "k"}}})", true, true},
      {"Qwen's variable", "qwen", 1, "export KORVEL_API_KEY='k'\n", true, true},
      {"Qwen's variable blank", "qwen", 1, "KORVEL_API_KEY=\n", false, false},
      {"a known key in another variable", "qwen", 1, "OTHER=kvl-known-key-0123\n", true, false},
      {"a file that does not parse", "claude", 0, R"({"env": {"ANTHROPIC_AUTH_TOKEN": "k")", false, false},
  };
  // The file that does not parse gives false both times: no place can be looked up in it, and its
  // "k" is not among the known keys.
  for (const auto& c : cases) {
    EXPECT_EQ(holds_key(file_of(c.tool, c.file), c.bytes, known), c.holds_known) << c.name;
    EXPECT_EQ(holds_key(file_of(c.tool, c.file), c.bytes, {}), c.holds_alone) << c.name;
  }

  struct TomlCase {
    const char* name;
    std::string text;
    // Values come back trimmed, so " k " is expected as "k". In the last case `x = = 1` spoils the
    // file for a TOML parser, yet the block between the two marker lines still gives up its key.
    std::vector<std::string> values;
  } toml_cases[] = {
      {"our provider", "[model_providers.tolvarine]\nexperimental_bearer_token = \" k \"\n", {"k"}},
      {"another provider", "[model_providers.other]\nexperimental_bearer_token = \"k\"\n", {}},
      {"our block in a file TOML cannot read",
       "x = = 1\n# >>> Korvel Codex Connector\n[model_providers.tolvarine]\n"
       "experimental_bearer_token = \"k\"\n# <<< Korvel Codex Connector\n",
       {"k"}},
  };
  // The same text goes through the Codex reader, the registry's file entry and holds_key, so the
  // three cannot drift apart.
  for (const auto& c : toml_cases) {
    EXPECT_EQ(codex_secret_values(c.text), c.values) << c.name;
    EXPECT_EQ(secret_values(file_of("codex", 0), c.text), c.values) << c.name;
    EXPECT_EQ(holds_key(file_of("codex", 0), c.text, {}), !c.values.empty()) << c.name;
  }
  // A comment is no secret place, so only the search for a known key can find this one.
  EXPECT_TRUE(holds_key(file_of("codex", 0), "# kvl-known-key-0123\n", known));
}

}  // namespace
}  // namespace korvel
