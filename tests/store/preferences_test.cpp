/*
 * Tests the saved interface language, the last model and the API key. The first two are read from
 * small text files in the data folder, which the tests remove or fill by hand before calling the
 * functions. The key lives in the platform's credential store, with api-key.txt as an older place
 * that a read may move into the store. The key tests therefore look at both places after each
 * call, through stored() and legacy().
 */
#include "store/preferences.hpp"

#include <gtest/gtest.h>

#include "platform/credential_store.hpp"
#include "store/data_files.hpp"
#include "support/test_home.hpp"

namespace korvel {
namespace {

using testing::file_mode;
using testing::read_file;
using testing::write_file;

class PreferencesTest : public testing::TempHomeTest {};

// Trimming goes beyond ASCII: the bytes C2 A0 are a no-break space, so "\t\xC2\xA0zh\n" is stored
// as "zh". Blank input counts as success but writes nothing.
TEST_F(PreferencesTest, UiLanguageIsTrimmedAndStoredWithoutLineEnd) {
  struct Case {
    const char* input;
    const char* stored;  // nullptr: nothing written
  } cases[] = {
      {" en ", "en"},
      {"\t\xC2\xA0zh\n", "zh"},
      {"klingon", "klingon"},  // not checked against the page's languages
      {"   ", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    // Each case starts without a data folder, so the check that none exists speaks for this case
    // alone.
    fs::remove_all(data_dir());
    ASSERT_TRUE(set_ui_language(c.input)) << c.input;
    if (c.stored) {
      EXPECT_EQ(read_file(data_dir() / "ui-language.txt"), c.stored);
      EXPECT_EQ(saved_ui_language(), c.stored);
    } else {
      EXPECT_FALSE(fs::exists(data_dir())) << "the data folder is never created for nothing";
      EXPECT_EQ(saved_ui_language(), std::nullopt);
    }
  }
}

TEST_F(PreferencesTest, DataFolderAndFilesArePrivate) {
  ASSERT_TRUE(set_ui_language("ru"));
  EXPECT_MODE(data_dir(), 0700u);
  EXPECT_MODE(data_dir() / "ui-language.txt", 0600u);
}

TEST_F(PreferencesTest, SavedValuesReadAsNullWhenUnusable) {
  struct Case {
    std::optional<std::string> content;
    std::optional<std::string> expected;
  } cases[] = {
      {std::nullopt, std::nullopt},
      {"en\n", "en"},
      {" \n\t", std::nullopt},
      {"\xFF\xFE" "e\0n", std::nullopt},
  };
  for (const auto& c : cases) {
    fs::remove_all(data_dir());
    // No content means that both files are absent; otherwise both get the same text, since both
    // readers must treat it alike.
    if (c.content) {
      write_file(data_dir() / "ui-language.txt", *c.content);
      write_file(data_dir() / "last-model.txt", *c.content);
    }
    EXPECT_EQ(saved_ui_language(), c.expected);
    EXPECT_EQ(saved_korvel_model(), c.expected);
  }
}

TEST_F(PreferencesTest, SetUiLanguageReportsTheFileSystemError) {
  // A regular file where the data folder belongs makes the write fail.
  write_file(data_dir(), "not a folder");
  auto done = set_ui_language("en");
  ASSERT_FALSE(done);
#if KORVEL_POSIX_TESTS
  EXPECT_EQ(done.error().message, "Not a directory");  // the system's own text
#endif
}

// These run against the private Secret Service that scripts/test starts.
class KeyringApiKeyTest : public testing::KeyringTest {
 protected:
  // Two levels are folded into one here: a failed read is reported as a test failure, while a
  // successful read without an entry gives nullopt.
  std::optional<std::string> stored() {
    auto value = platform::credential_read(kCredentialService, kCredentialAccount);
    EXPECT_TRUE(value.has_value());
    return value ? *value : std::nullopt;
  }
  fs::path legacy() { return data_dir() / "api-key.txt"; }
};

TEST_F(KeyringApiKeyTest, StoreTrimsAndReadReturnsIt) {
  ASSERT_TRUE(store_api_key("  kvl-abc \n"));
  EXPECT_EQ(stored(), "kvl-abc");
  EXPECT_EQ(saved_korvel_api_key(), "kvl-abc");
}

TEST_F(KeyringApiKeyTest, BlankKeyIsNotStored) {
  ASSERT_TRUE(store_api_key("kvl-first"));
  // The blank key reports success, yet must not overwrite or clear the earlier one.
  ASSERT_TRUE(store_api_key(" \t "));
  EXPECT_EQ(stored(), "kvl-first");
}

TEST_F(KeyringApiKeyTest, StoreDeletesTheLegacyFile) {
  write_file(legacy(), "kvl-old");
  ASSERT_TRUE(store_api_key("kvl-new"));
  EXPECT_FALSE(fs::exists(legacy()));
}

TEST_F(KeyringApiKeyTest, StoredKeyWinsAndLegacyFileIsLeftAlone) {
  ASSERT_TRUE(store_api_key("kvl-stored"));
  // Written after the store call, because store_api_key deletes this file.
  write_file(legacy(), "kvl-legacy");
  EXPECT_EQ(saved_korvel_api_key(), "kvl-stored");
  EXPECT_EQ(read_file(legacy()), "kvl-legacy");
}

TEST_F(KeyringApiKeyTest, LegacyKeyMovesIntoTheStore) {
  write_file(legacy(), "  kvl-legacy \r\n");
  // This read also has an effect: it stores the trimmed key and deletes the file, as the next two
  // checks show.
  EXPECT_EQ(saved_korvel_api_key(), "kvl-legacy");
  EXPECT_EQ(stored(), "kvl-legacy");
  EXPECT_FALSE(fs::exists(legacy()));
}

TEST_F(KeyringApiKeyTest, BlankLegacyFileIsNeitherReturnedNorDeleted) {
  write_file(legacy(), " \n ");
  EXPECT_EQ(saved_korvel_api_key(), std::nullopt);
  EXPECT_EQ(read_file(legacy()), " \n ");
  EXPECT_EQ(stored(), std::nullopt);
}

TEST_F(KeyringApiKeyTest, ForgetRemovesBothPlaces) {
  ASSERT_TRUE(store_api_key("kvl-a"));
  // This file too must come after the store call, or forget_api_key would have only one place to
  // clear.
  write_file(legacy(), "kvl-b");
  forget_api_key();
  EXPECT_EQ(stored(), std::nullopt);
  EXPECT_FALSE(fs::exists(legacy()));
  EXPECT_EQ(saved_korvel_api_key(), std::nullopt);
}

}  // namespace
}  // namespace korvel
