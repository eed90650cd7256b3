#include "store/data_files.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "clients/codex/codex_paths.hpp"
#include "platform/environment.hpp"
#include "store/reversible.hpp"
#include "support/test_home.hpp"

namespace korvel {
namespace {

using testing::list_names;
using testing::write_file;

class DataFilesTest : public testing::TempHomeTest {};

TEST_F(DataFilesTest, ConnectorsOwnFilesLieInTheDataFolder) {
  const fs::path dir = home() / ".tolvarine";
  EXPECT_EQ(data_dir(), dir);
  EXPECT_EQ(ui_language_path(), dir / "ui-language.txt");
  EXPECT_EQ(last_model_path(), dir / "last-model.txt");
  EXPECT_EQ(legacy_api_key_path(), dir / "api-key.txt");
  EXPECT_EQ(connected_flag_path(), dir / "connected.flag");
  EXPECT_EQ(codex_catalog_path(), dir / "codex-models.json");
  EXPECT_EQ(codex_backup_dir(), dir / "codex-backups");
  EXPECT_EQ(tool_backup_dir("kilo"), dir / "tool-backups" / "kilo");
}

// Each family, written twice (first absent, then present) and restored, leaves exactly these
// names in its backup folder; the working files are named beside the target.
TEST_F(DataFilesTest, EveryFamilyNamesItsFilesItsOwnWay) {
  const std::string pid = std::to_string(platform::process_id());
  struct Family {
    const char* what;
    fs::path file;
    FilePolicy policy;
    std::string pristine;                 // after the first write of an absent file
    std::string first_backup;             // regex; empty when the family keeps no backups
    std::string second_backup;            // regex
    std::string temp;                     // the working file's name
  } families[] = {
      {"a client's file", home() / ".claude" / "settings.json",
       tool_file_policy("claude", "settings"), "settings.pristine.missing",
       R"(settings\.backup-[1-9][0-9]*\.missing)", R"(settings\.backup-[1-9][0-9]*(-2)?\.json)",
       ".settings.json.korvel.tmp-" + pid},
      {"Codex's config.toml", codex_config_path(), codex_config_policy(),
       "config.toml.tolvarine-pristine.missing",
       R"(config\.toml\.tolvarine-backup-20[0-9]{6}-[0-9]{6}-[0-9]{3}\.missing)",
       R"(config\.toml\.tolvarine-backup-20[0-9]{6}-[0-9]{6}-[0-9]{3}(-2)?\.toml)",
       ".config.toml.korvel.tmp-" + pid},
      {"Codex's model cache", codex_models_cache_path(), models_cache_policy(), "", "", "",
       ".models_cache.json.korvel.tmp-" + pid},
  };
  for (const auto& family : families) {
    SCOPED_TRACE(family.what);
    const ReversibleFile file(family.file, family.policy);
    EXPECT_EQ(working_temp_path(family.file).filename(), family.temp);

    if (!family.first_backup.empty()) {
      auto first = file.write_guarded("one");
      ASSERT_TRUE(first) << first.error().message;
      EXPECT_TRUE(std::regex_match(first->filename().string(), std::regex(family.first_backup)));
      auto second = file.write_guarded("two");
      ASSERT_TRUE(second) << second.error().message;
      EXPECT_TRUE(std::regex_match(second->filename().string(), std::regex(family.second_backup)));
      auto names = list_names(family.policy.folder);
      ASSERT_EQ(names.size(), 3u);
      EXPECT_NE(std::find(names.begin(), names.end(), family.pristine), names.end());
      auto restored = file.restore();
      ASSERT_TRUE(restored);
      EXPECT_EQ(**restored, family.policy.folder / family.pristine);
      EXPECT_FALSE(fs::exists(family.file));
    } else {
      // No marker: an absent file keeps no first state, and no write keeps a backup.
      ASSERT_TRUE(file.keep_first_state());
      EXPECT_FALSE(file.has_first_state());
      write_file(family.file, "{}");
      ASSERT_TRUE(file.keep_first_state());
      ASSERT_TRUE(file.replace("two"));
      std::vector<std::string> cache_names;
      for (const auto& name : list_names(family.policy.folder)) {
        if (name.starts_with("models_cache")) cache_names.push_back(name);
      }
      EXPECT_EQ(cache_names, std::vector<std::string>{"models_cache.json.tolvarine-pristine.json"});
      EXPECT_EQ(file.pristine_path(), models_cache_pristine_path());
    }
    EXPECT_EQ(list_names(family.file.parent_path()).size(),
              fs::exists(family.file) ? 1u : 0u);  // no working file stays
  }
  EXPECT_EQ(codex_pristine_path(), codex_backup_dir() / "config.toml.tolvarine-pristine.toml");
  EXPECT_EQ(codex_pristine_marker_path(),
            codex_backup_dir() / "config.toml.tolvarine-pristine.missing");
  EXPECT_EQ(pristine_path("roo", "import"), tool_backup_dir("roo") / "import.pristine");
  EXPECT_EQ(missing_marker_path("roo", "import"),
            tool_backup_dir("roo") / "import.pristine.missing");
}

// Where file times are coarse, copies of one second share a time; the newest must still be the
// last one written, or a restore that keeps later changes compares with the wrong copy.
TEST_F(DataFilesTest, NewestCopyByNameWhenTimesAreEqual) {
  struct Case {
    std::vector<std::string> names;  // oldest first
  } cases[] = {
      {{"s.written-99.json", "s.written-100.json"}},
      {{"s.written-100.json", "s.written-100-2.json"}},
      {{"s.written-100-2.json", "s.written-100-10.json"}},
      {{"s.written-100-3.json", "s.written-101.json"}},
      {{"c.toml.w-20261216-020317-123.toml", "c.toml.w-20261216-020317-123-2.toml",
        "c.toml.w-20261216-020317-124.toml"}},
  };
  const auto same_time = fs::file_time_type::clock::now();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.names.back());
    const fs::path dir = home() / "copies";
    fs::remove_all(dir);
    // Written newest first, so neither the order of writing nor of listing can decide.
    for (auto name = c.names.rbegin(); name != c.names.rend(); ++name) {
      write_file(dir / *name, *name);
      fs::last_write_time(dir / *name, same_time);
    }
    const std::string prefix = c.names.front().substr(0, c.names.front().find('-') + 1);
    auto newest = newest_named(dir, prefix);
    ASSERT_TRUE(newest);
    EXPECT_EQ(newest->filename().string(), c.names.back());
  }
}

}  // namespace
}  // namespace korvel
