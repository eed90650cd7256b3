/*
 * Runs connect, disconnect, status, preview and the watchdog on real files in a temporary home and
 * checks what they leave on disk. Connect keeps a dated backup and, for a file without managed
 * blocks, a restore point, then writes the model catalog and the merged config.toml and sets the
 * connected flag. Disconnect goes back to the restore point and clears the flag, while the
 * watchdog repairs the configuration as long as the flag is there. The first fixture points the
 * session bus at a dead address; the keyring fixture near the end covers the stored key.
 */
#include "actions/codex.hpp"

#include <gtest/gtest.h>

#include <map>
#include <regex>

#include "clients/codex/codex_paths.hpp"
#include "clients/codex/config_block.hpp"
#include "clients/codex/model_catalog.hpp"
#include "actions/codex_watchdog.hpp"
#include "actions/preview.hpp"
#include "platform/credential_store.hpp"
#include "store/data_files.hpp"
#include "store/preferences.hpp"
#include "support/test_home.hpp"

namespace korvel {
namespace {

using testing::file_mode;
using testing::list_names;
using testing::read_file;
using testing::ScopedEnv;
using testing::write_file;

// No Secret Service here: connect's key store fails quietly, as it may on a real machine. When
// the whole suite runs in one process, the bus connection of an earlier keyring test outlives
// it and the address below no longer counts; the entry is then cleared on both sides instead.
class CodexTest : public testing::TempHomeTest {
 protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    bus_.emplace("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/korvel-test-bus");
    forget_api_key();
  }
  void TearDown() override {
    forget_api_key();
    bus_.reset();
    TempHomeTest::TearDown();
  }
  std::vector<std::string> backups() {
    std::vector<std::string> out;
    for (const auto& name : list_names(codex_backup_dir())) {
      if (name.starts_with("config.toml.tolvarine-backup-")) out.push_back(name);
    }
    return out;
  }
  // Builds the expected text with the program's own block and merge functions. These tests
  // therefore show which user text, model, URL and key reach the merge, while the exact wording of
  // the blocks is checked in the config block tests.
  std::string expected_config(const std::string& rest, const std::string& model = "claude-sonnet-5",
                              const std::string& url = "https://korvel.ai/v1",
                              const std::string& key = "kvl-key") {
    return merge_codex_config(rest, codex_model_block(model, codex_catalog_path()), codex_provider_block(url, key));
  }

 private:
  // An optional, because the override has to start in SetUp and end in TearDown, not with the
  // fixture object's own lifetime.
  std::optional<ScopedEnv> bus_;
};

TEST_F(CodexTest, SettingsValidation) {
  struct Case {
    const char* url;
    const char* model;
    const char* key;
    const char* expected_url;
    const char* expected_model;
  } cases[] = {
      {"https://korvel.ai/v1///", "gpt-5-5", "k", "https://korvel.ai/v1", "gpt-5-5"},
      {"", "gpt-5-5", "k", "http://127.0.0.1:18441/v1", "gpt-5-5"},
      {"///", " \t ", "k", "http://127.0.0.1:18441/v1", "claude-sonnet-5"},
      {" https://x/ ", " my model ", " k ", " https://x/ ", "my model"},
  };
  for (const auto& c : cases) {
    auto settings = validate_codex_settings(c.url, c.model, c.key);
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->base_url, c.expected_url);
    EXPECT_EQ(settings->model, c.expected_model);
    EXPECT_EQ(settings->api_key, "k");
  }
  // The last key is U+3000, the ideographic space, in UTF-8: trimming has to know Unicode white
  // space, or this key would pass as three non-blank bytes.
  for (const char* key : {"", "  \n", "\xE3\x80\x80"}) {
    auto refused = validate_codex_settings("u", "m", key);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "Korvel API key is required");
  }
}

TEST_F(CodexTest, EmptyKeyTouchesNothing) {
  write_file(codex_config_path(), "user = 1\n");
  auto result = codex_connect("https://korvel.ai/v1", "m", " ");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "Korvel API key is required");
  EXPECT_FALSE(fs::exists(data_dir()));
  EXPECT_EQ(read_file(codex_config_path()), "user = 1\n");
}

// Without a config.toml the absence itself must be remembered, because disconnect then has to
// delete the file instead of writing one back. The marker stands for that case, and a pristine
// copy for a file with content.
TEST_F(CodexTest, FirstConnectWithoutAFileThenDisconnect) {
  auto result = codex_connect("https://korvel.ai/v1", "", "kvl-key");
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->model, "claude-sonnet-5");
  EXPECT_EQ(result->config_path, codex_config_path().string());
  EXPECT_EQ(result->catalog_path, codex_catalog_path().string());
  EXPECT_TRUE(std::regex_match(fs::path(result->backup_path).filename().string(),
                               std::regex(R"(config\.toml\.tolvarine-backup-\d{8}-\d{6}-\d{3}\.missing)")));
  EXPECT_EQ(read_file(result->backup_path), "");
  EXPECT_EQ(read_file(codex_pristine_marker_path()), "");
  EXPECT_FALSE(fs::exists(codex_pristine_path()));
  EXPECT_EQ(read_file(codex_config_path()), expected_config(""));
  EXPECT_EQ(read_file(connected_flag_path()), "connected");
  EXPECT_EQ(read_file(data_dir() / "last-model.txt"), "claude-sonnet-5");
  EXPECT_TRUE(fs::exists(codex_catalog_path()));
  EXPECT_MODE(codex_backup_dir(), 0700u);
  EXPECT_MODE(result->backup_path, 0600u);
  EXPECT_MODE(codex_config_path(), 0600u) << "it holds the key";

  auto restored = codex_disconnect();
  ASSERT_TRUE(restored);
  EXPECT_EQ(*restored, codex_pristine_marker_path().string());
  EXPECT_FALSE(fs::exists(codex_config_path()));
  EXPECT_FALSE(fs::exists(connected_flag_path()));
  EXPECT_TRUE(has_codex_pristine()) << "the restore point stays";
}

TEST_F(CodexTest, ConnectTwiceThenDisconnectRestoresTheUsersFile) {
  // CRLF line ends and a top-level model make the merge change the file: the model line goes, the
  // profile's model stays, and the line ends become LF. The restore must still give back these
  // exact bytes.
  const std::string original = "# mine\r\nmodel = \"o3\"\r\n[profiles.fast]\r\nmodel = \"o4\"\r\n";
  write_file(codex_config_path(), original);
  fs::permissions(codex_config_path(), fs::perms(0644));
  write_file(codex_models_cache_path(), R"({"models": [{"slug": "o3"}]})");

  ASSERT_TRUE(codex_connect("https://korvel.ai/v1", "gpt-5-5", "kvl-key"));
  auto second = codex_connect("https://korvel.ai/v1", "gpt-5-5", "kvl-key");
  ASSERT_TRUE(second);
  EXPECT_EQ(read_file(codex_pristine_path()), original);
  auto names = backups();
  ASSERT_EQ(names.size(), 2u);
  // The second backup holds what the first connect wrote. Merging that text again yields the same
  // text, so this and the config below match.
  EXPECT_EQ(read_file(second->backup_path),
            expected_config("# mine\n[profiles.fast]\nmodel = \"o4\"", "gpt-5-5"));
  EXPECT_EQ(read_file(codex_config_path()),
            expected_config("# mine\n[profiles.fast]\nmodel = \"o4\"", "gpt-5-5"));
  EXPECT_MODE(codex_config_path(), 0600u) << "it holds the key: no group or other bits";
  EXPECT_NE(read_file(codex_models_cache_path()), R"({"models": [{"slug": "o3"}]})");

  auto restored = codex_disconnect();
  ASSERT_TRUE(restored);
  EXPECT_EQ(*restored, codex_pristine_path().string());
  EXPECT_EQ(read_file(codex_config_path()), original);
  EXPECT_EQ(read_file(codex_models_cache_path()), R"({"models": [{"slug": "o3"}]})");
  // A later connect keeps the very first copy as the restore point.
  ASSERT_TRUE(codex_connect("https://korvel.ai/v1", "m", "k"));
  EXPECT_EQ(read_file(codex_pristine_path()), original);
}

// A file that already carries the blocks but has no restore point has an unknown original.
// Recording it as pristine would make a later disconnect put the blocks back, so connect records
// nothing.
TEST_F(CodexTest, FileWithABlockButNoPristineIsNotTakenForTheUsers) {
  write_file(codex_config_path(), expected_config("x = 1"));
  ASSERT_TRUE(codex_connect("https://korvel.ai/v1", "m", "k"));
  EXPECT_FALSE(has_codex_pristine());
  auto restored = codex_disconnect();
  ASSERT_TRUE(restored);
  EXPECT_EQ(*restored, std::nullopt);
  EXPECT_FALSE(fs::exists(connected_flag_path()));
}

TEST_F(CodexTest, ConfigThatIsNotUtf8StopsBeforeWritingAnything) {
  // The length is given because the text contains zero bytes: without it the string would end
  // after the first three bytes. FF FE is the byte order mark of UTF-16 little endian, and neither
  // byte can occur in valid UTF-8.
  const std::string utf16("\xFF\xFEm\0o\0d\0", 8);
  write_file(codex_config_path(), utf16);
  auto result = codex_connect("https://korvel.ai/v1", "m", "k");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, codex_config_path().string() + " is not valid UTF-8 text");
  EXPECT_EQ(read_file(codex_config_path()), utf16);
  EXPECT_FALSE(fs::exists(data_dir()));
}

// Every file under a folder with its content; folders map to "/".
std::map<std::string, std::string> tree(const fs::path& root) {
  // Folders get an entry too, so comparing two of these maps also shows a folder that was created
  // or removed, empty or not. Modes and times are not part of it.
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    files[entry.path().lexically_relative(root).string()] =
        entry.is_directory() ? "/" : read_file(entry.path());
  }
  return files;
}

TEST_F(CodexTest, MergeThatWouldNotParseLeavesEveryFileAlone) {
  // Valid TOML that Codex reads, but the provider table cannot be added to an inline table.
  const std::string original = "# mine\nmodel_providers = { mine = { base_url = \"http://m\" } }\n";
  write_file(codex_config_path(), original);
  write_file(codex_models_cache_path(), R"({"models": []})");
  const auto before = tree(home());

  auto result = codex_connect("https://korvel.ai/v1", "m", "kvl-secret-key");
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().message.starts_with("Could not merge the Codex configuration: "))
      << result.error().message;
  // The key is part of the merged text that failed to parse, so an error message quoting that text
  // could reveal it.
  EXPECT_EQ(result.error().message.find("kvl-secret-key"), std::string::npos);
  EXPECT_EQ(tree(home()), before);
  EXPECT_FALSE(fs::exists(data_dir()));
  EXPECT_FALSE(has_codex_pristine());
}

// Shows the order of the steps in connect: the backup is made first, then the catalog, and the
// config and the flag come after. A failure at the catalog therefore leaves one backup behind, but
// the user's config as it was and no flag for the watchdog to act on.
TEST_F(CodexTest, CatalogFailureStopsConnectBeforeTheConfig) {
  fs::create_directories(codex_catalog_path());  // a folder where the catalog goes
  write_file(codex_config_path(), "x = 1\n");
  auto result = codex_connect("https://korvel.ai/v1", "m", "k");
  ASSERT_FALSE(result);
#if KORVEL_POSIX_TESTS
  EXPECT_EQ(result.error().message, "Is a directory");  // the system's own text
#endif
  EXPECT_EQ(read_file(codex_config_path()), "x = 1\n");
  EXPECT_EQ(backups().size(), 1u);
  EXPECT_FALSE(fs::exists(connected_flag_path()));
}

// The flag can be there without a restore point. Disconnect still has to succeed and clear it, or
// the watchdog would go on repairing.
TEST_F(CodexTest, DisconnectWithNothingToRestore) {
  write_file(connected_flag_path(), "connected");
  auto restored = codex_disconnect();
  ASSERT_TRUE(restored);
  EXPECT_EQ(*restored, std::nullopt);
  EXPECT_FALSE(fs::exists(connected_flag_path()));
}

TEST_F(CodexTest, StatusReadsTheManagedBlocks) {
  auto status = codex_get_status();
  EXPECT_FALSE(status.connected);
  EXPECT_EQ(status.config_path, codex_config_path().string());
  EXPECT_EQ(status.model, std::nullopt);
  EXPECT_FALSE(status.can_restore);

  write_file(codex_config_path(), "model = \"o3\"\nbase_url = \"x\"\n");
  status = codex_get_status();
  EXPECT_FALSE(status.connected);
  EXPECT_EQ(status.model, std::nullopt) << "not connected: nothing is reported";

  ASSERT_TRUE(codex_connect("https://gw.example/v1/", "gpt-5-5", "k"));
  status = codex_get_status();
  EXPECT_TRUE(status.connected);
  EXPECT_EQ(status.model, "gpt-5-5");
  EXPECT_EQ(status.base_url, "https://gw.example/v1");
  EXPECT_TRUE(status.can_restore);

  // A profile's model and a base URL outside the markers (base_url = "x") are not Codex's own
  // settings.
  write_file(codex_config_path(), read_file(codex_config_path()) + "[profiles.p]\n  model = \"later\"\n  base_url = \"https://p.example\"\n");
  status = codex_get_status();
  EXPECT_EQ(status.model, "gpt-5-5");
  EXPECT_EQ(status.base_url, "https://gw.example/v1");

  // The values are TOML strings: escapes are decoded.
  ASSERT_TRUE(codex_connect("https://gw.example/\"q\"", "my \"m\"\\x", "k"));
  status = codex_get_status();
  EXPECT_EQ(status.model, "my \"m\"\\x");
  EXPECT_EQ(status.base_url, "https://gw.example/\"q\"");

  // The marker stands in the middle of a comment. The connected test searches for it as plain text
  // and finds it, whereas reading settings needs a block on lines of its own, so the model and the
  // URL stay empty.
  write_file(codex_config_path(), "x = 1 # see # >>> Korvel Codex Connector\n");
  status = codex_get_status();
  EXPECT_TRUE(status.connected);
  EXPECT_EQ(status.model, std::nullopt);
  EXPECT_EQ(status.base_url, std::nullopt);
}

TEST_F(CodexTest, PreviewShowsTheBlocksWithAMaskedKey) {
  auto preview = codex_preview("https://korvel.ai/v1/", "", "  kvl-0123456789abcdef  ");
  ASSERT_TRUE(preview);
  // The masked key's literal is split after the ellipsis because a hex escape takes in as many hex
  // digits as follow, and c, d, e and f are hex digits. Joined, the last escape would no longer be
  // one byte.
  EXPECT_EQ(*preview, "Codex config preview\nTarget: " + codex_config_path().string() +
                          "\nBackup folder: " + codex_backup_dir().string() + "\n\n" +
                          codex_model_block("claude-sonnet-5", codex_catalog_path()) + "\n\n" +
                          codex_provider_block("https://korvel.ai/v1", "kvl-\xE2\x80\xA6" "cdef") + "\n");
  EXPECT_EQ(preview->find("0123456789"), std::string::npos);
  EXPECT_FALSE(fs::exists(data_dir()));
  EXPECT_FALSE(codex_preview("u", "m", ""));
}

// Twelve characters is the shortest key that shows its first and last four, which leaves four
// hidden; eleven gives only asterisks. The third key has four two-byte characters in front, and
// they come out whole, so the mask counts characters there, not bytes.
TEST(MaskApiKeyTest, ShortKeysAreFullyHidden) {
  EXPECT_EQ(mask_api_key("kvl-12345678"), "kvl-\xE2\x80\xA6" "5678");
  EXPECT_EQ(mask_api_key("kvl-1234567"), "****");
  EXPECT_EQ(mask_api_key("\xD0\x96\xD0\x96\xD0\x96\xD0\x96" "12345678"),
            "\xD0\x96\xD0\x96\xD0\x96\xD0\x96\xE2\x80\xA6" "5678");
}

TEST_F(CodexTest, WatchdogWithoutFlagDoesNothing) {
  write_file(data_dir() / "api-key.txt", "kvl-legacy");
  watchdog_pass();
  EXPECT_EQ(list_names(data_dir()), std::vector<std::string>{"api-key.txt"});
  EXPECT_FALSE(fs::exists(codex_config_path()));
}

TEST_F(CodexTest, WatchdogKeepsTheCachePatchedWhileConnected) {
  write_file(codex_models_cache_path(), R"({"models": [{"slug": "o3"}]})");
  ASSERT_TRUE(codex_connect("https://korvel.ai/v1", "gpt-5-5", "k"));
  std::string config = read_file(codex_config_path());
  write_file(codex_models_cache_path(), R"({"models": [{"slug": "o3"}]})");  // Codex refetched it
  watchdog_pass();
  auto cache = nlohmann::json::parse(read_file(codex_models_cache_path()));
  // One refetched model plus fourteen makes fifteen; fourteen is also the number of models listed
  // in the provider block.
  EXPECT_EQ(cache["models"].size(), 15u);
  EXPECT_EQ(read_file(codex_config_path()), config);
}

// The flag asks for a repair, but no key is saved. The pass reports the failure and leaves the
// config as it is, so a later pass can try again.
TEST_F(CodexTest, WatchdogWithoutKeyWaits) {
  write_file(connected_flag_path(), "connected");
  write_file(codex_config_path(), "user = 1\n");
  auto report = watchdog_pass();
  EXPECT_EQ(report.outcome, WatchdogReport::Outcome::Failed);
  EXPECT_EQ(report.detail, "there is no Korvel API key to connect with");
  EXPECT_EQ(read_file(codex_config_path()), "user = 1\n");
}

// Codex cannot start with such a file, so connecting would only look like success.
TEST_F(CodexTest, ConnectRefusesAConfigThatIsNotToml) {
  const std::string broken = "model = \"o3\"\n[profiles\nkey = 1\n";
  write_file(codex_config_path(), broken);
  const std::string refusal = "Refusing to replace invalid config " + codex_config_path().string() +
                              ": Error while parsing table header: expected ']', saw '\\n' at "
                              "line 2 column 10";
  auto connected = codex_connect("https://korvel.ai/v1", "gpt-5-5", "kvl-key");
  ASSERT_FALSE(connected);
  EXPECT_EQ(connected.error().message, refusal);
  auto preview = preview_change({.action = "codex_connect", .api_key = "kvl-key", .model = "gpt-5-5",
                                 .base_url = "https://korvel.ai/v1"});
  ASSERT_FALSE(preview);
  EXPECT_EQ(preview.error().message, refusal);

  write_file(connected_flag_path(), "connected");
  auto report = watchdog_pass("kvl-key");
  EXPECT_EQ(report.outcome, WatchdogReport::Outcome::Failed);
  EXPECT_EQ(report.detail, refusal);
  EXPECT_EQ(read_file(codex_config_path()), broken);
  EXPECT_FALSE(fs::exists(codex_backup_dir())) << "nothing kept, nothing written";
  EXPECT_FALSE(fs::exists(codex_catalog_path()));
}

// The watchdog would write the key unasked, so it takes only what connect takes.
TEST_F(CodexTest, WatchdogRefusesAKeyConnectWouldRefuse) {
  const std::string form = "A Korvel API key has no spaces, quotes, backslashes, $ or backquotes: paste it again";
  // A key in given is handed to the pass directly; with nullopt the pass has to find the one saved
  // in the legacy file. The key of 1025 characters is one over the limit.
  struct Case {
    std::optional<std::string> given;
    std::string saved;
    std::string detail;
  } cases[] = {
      {std::nullopt, "hello world\n", form},
      {"kvl-$(id)", "", form},
      {std::string(1025, 'k'), "", "A Korvel API key is at most 1024 characters"},
      {"kvl\x01-x", "", "the Korvel API key contains a control character"},
  };
  write_file(connected_flag_path(), "connected");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.detail);
    if (!c.saved.empty()) write_file(data_dir() / "api-key.txt", c.saved);
    auto report = watchdog_pass(c.given);
    // Removed after the pass so that the saved key of one case cannot reach the next; removing a
    // file that does not exist is no error.
    fs::remove(data_dir() / "api-key.txt");
    EXPECT_EQ(report.outcome, WatchdogReport::Outcome::Failed);
    EXPECT_EQ(report.detail, c.detail);
    EXPECT_FALSE(fs::exists(codex_config_path()));
  }
}

TEST_F(CodexTest, WatchdogReconnectsWithTheSavedKeyAndModel) {
  write_file(connected_flag_path(), "connected");
  write_file(data_dir() / "last-model.txt", "gpt-5-4");
  // The legacy key file still answers when the credential store cannot be reached.
  write_file(data_dir() / "api-key.txt", " kvl-legacy\n");
  write_file(codex_config_path(), "user = 1\n");
  auto report = watchdog_pass();
  EXPECT_EQ(report.outcome, WatchdogReport::Outcome::Repaired);
  EXPECT_EQ(report.detail, codex_config_path().string());
  EXPECT_EQ(read_file(codex_config_path()),
            expected_config("user = 1", "gpt-5-4", "https://korvel.ai/v1", "kvl-legacy"));
  EXPECT_EQ(read_file(codex_pristine_path()), "user = 1\n");
}

// Connect and disconnect against the private Secret Service.
class KeyringCodexTest : public testing::KeyringTest {};

// The other clients' connects use the same key: only forgetting it removes it.
TEST_F(KeyringCodexTest, ConnectStoresTheKeyAndOnlyForgettingRemovesIt) {
  ASSERT_TRUE(codex_connect("https://korvel.ai/v1", "m", " kvl-stored "));
  EXPECT_EQ(saved_korvel_api_key(), "kvl-stored");
  for (bool keep : {true, false}) {
    ASSERT_TRUE(codex_disconnect(keep));
    EXPECT_EQ(saved_korvel_api_key(), "kvl-stored") << keep;
  }
  EXPECT_FALSE(path_exists(connected_flag_path()));
  forget_api_key();
  // value() requires the read itself to work; the nullopt inside then says that the entry is gone,
  // not that the store was out of reach.
  EXPECT_EQ(platform::credential_read(kCredentialService, kCredentialAccount).value(), std::nullopt);
}

TEST_F(KeyringCodexTest, WatchdogReconnectsWithTheStoredKey) {
  ASSERT_TRUE(codex_connect("https://korvel.ai/v1", "gpt-5-6-sol", "kvl-stored"));
  // An empty file has lost the blocks while the flag, the saved model and the stored key remain,
  // which is what the repair needs.
  write_file(codex_config_path(), "");  // Codex rewrote its file
  watchdog_pass();
  EXPECT_EQ(codex_get_status().model, "gpt-5-6-sol");
  EXPECT_TRUE(read_file(codex_config_path()).find("experimental_bearer_token = \"kvl-stored\"") !=
              std::string::npos);
}

}  // namespace
}  // namespace korvel
