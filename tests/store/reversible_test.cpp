/*
 * Tests guarded writes and restores of a client's settings file, together with the atomic
 * replacement beneath them. The first guarded write keeps the first state, either as a pristine
 * copy or as an empty marker when there was no file, and writes also leave numbered backups.
 * Restoring goes back to that first state, not to the latest backup. The fixture builds a new
 * ReversibleFile for each call, so what one call leaves for the next must be found on disk.
 */
#include "store/reversible.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "formats/lenient_json.hpp"
#include "platform/environment.hpp"
#include "store/data_files.hpp"
#include "support/test_home.hpp"

namespace korvel {
namespace {

using testing::file_mode;
using testing::list_names;
using testing::read_file;
using testing::write_file;

// The engine under a client file's policy: Claude Code's settings, kept in tool-backups/claude/.
class BackupsTest : public testing::TempHomeTest {
 protected:
  fs::path target() { return home() / ".claude" / "settings.json"; }
  // The copies are named after the policy's "settings", not after the file passed in, so a file
  // with another name still gets its backups under settings.backup-.
  ReversibleFile settings(const fs::path& file) {
    return ReversibleFile(file, tool_file_policy("claude", "settings"));
  }
  ReversibleFile settings() { return settings(target()); }
  // The guarded write of a JSON document in its written form.
  Result<fs::path> write_json(const fs::path& file, const json& document) {
    return settings(file).write_guarded(json_file_text(document));
  }
  fs::path dir() { return tool_backup_dir("claude"); }
  // Gives bare names, not paths. The pristine copy fails the prefix test, and ".missing" backups
  // are left out unless that extension is asked for.
  std::vector<std::string> backups(const std::string& extension) {
    std::vector<std::string> out;
    for (const auto& name : list_names(dir())) {
      if (name.starts_with("settings.backup-") && name.ends_with("." + extension)) out.push_back(name);
    }
    return out;
  }
};

TEST_F(BackupsTest, PathsLieInTheToolBackupFolder) {
  EXPECT_EQ(tool_backup_dir("kilo"), home() / ".tolvarine" / "tool-backups" / "kilo");
  EXPECT_EQ(pristine_path("kilo", "config"), dir().parent_path() / "kilo" / "config.pristine");
  EXPECT_EQ(missing_marker_path("roo", "import"),
            home() / ".tolvarine" / "tool-backups" / "roo" / "import.pristine.missing");
}

TEST_F(BackupsTest, FirstWriteOfAMissingFileKeepsAMarker) {
  auto backup = write_json(target(), json{{"model", "m"}});
  ASSERT_TRUE(backup) << backup.error().message;
  // The first backup has a plain number without a "-2" suffix, and its extension is "missing"
  // because there was no content to copy.
  EXPECT_TRUE(std::regex_match(backup->filename().string(),
                               std::regex(R"(settings\.backup-[1-9][0-9]*\.missing)")));
  // Both markers are empty files: their names alone say that the file did not exist.
  EXPECT_EQ(read_file(*backup), "");
  EXPECT_EQ(read_file(missing_marker_path("claude", "settings")), "");
  EXPECT_FALSE(fs::exists(pristine_path("claude", "settings")));
  EXPECT_EQ(read_file(target()), "{\n  \"model\": \"m\"\n}\n");
  EXPECT_TRUE(settings().has_first_state());

  // Going back to a missing first state means deleting the target; the result names the marker
  // that was followed.
  auto restored = settings().restore();
  ASSERT_TRUE(restored);
  EXPECT_EQ(*restored, missing_marker_path("claude", "settings"));
  EXPECT_FALSE(fs::exists(target()));
  // Again, with the file already gone.
  EXPECT_EQ(settings().restore().value(),
            missing_marker_path("claude", "settings"));
}

TEST_F(BackupsTest, ExistingFileIsKeptOnceAndBackedUpEveryTime) {
  // Not strict JSON, because of the comment and the trailing comma, so the pristine check would
  // notice a copy that had been parsed and written out again.
  const std::string original = "{ \"keep\": true, /* mine */ }";
  write_file(target(), original);
  ASSERT_TRUE(write_json(target(), json{{"v", 1}}));
  ASSERT_TRUE(write_json(target(), json{{"v", 2}}));
  // The second write must leave this copy alone, or restoring would give {"v": 1} instead of the
  // user's text.
  EXPECT_EQ(read_file(pristine_path("claude", "settings")), original);
  EXPECT_FALSE(fs::exists(missing_marker_path("claude", "settings")));
  auto names = backups("json");
  ASSERT_EQ(names.size(), 2u);
  // Two backups in one second both survive: the later one gets "-2".
  std::vector<std::string> contents{read_file(dir() / names[0]), read_file(dir() / names[1])};
  // Sorting makes the comparison independent of the file names. The written form comes first
  // because its second character, a line feed (10), is less than the space (32) in the original.
  std::sort(contents.begin(), contents.end());
  EXPECT_EQ(contents, (std::vector<std::string>{"{\n  \"v\": 1\n}\n", original}));
  EXPECT_EQ(read_file(target()), "{\n  \"v\": 2\n}\n");

  // Restore brings back the first state, repeatably, and after the user deleted the file.
  for (int round = 0; round < 2; ++round) {
    auto restored = settings().restore();
    ASSERT_TRUE(restored);
    EXPECT_EQ(*restored, pristine_path("claude", "settings"));
    EXPECT_EQ(read_file(target()), original);
    // Deleting the target makes the second round create it again from the same pristine copy,
    // which the first restore must not have used up.
    fs::remove(target());
  }
}

TEST_F(BackupsTest, SameSecondBackupsGetNumberedNames) {
  std::vector<std::string> names;
  for (int i = 0; i < 3; ++i) {
    write_file(target(), "{\"round\": " + std::to_string(i) + "}");  // identical ones are not kept twice
    names.push_back(settings().take_backup()->filename().string());
  }
  // All three distinct; at most the first lacks a suffix within one second.
  std::sort(names.begin(), names.end());
  // std::unique compares only neighbours, hence the sort before it; it returns the end only when
  // no name occurs twice.
  EXPECT_EQ(std::unique(names.begin(), names.end()), names.end());
  // With three backups in one second the last name in order is the one without a suffix, as "-"
  // (45) sorts before "." (46). The pattern also admits a suffix of 2 or 3.
  EXPECT_TRUE(std::regex_match(names.back(), std::regex(R"(settings\.backup-[0-9]+(-[23])?\.json)")));
}

// Without a pristine copy or a marker, restoring succeeds with an empty result: the user's file
// stays and no backup folder appears.
TEST_F(BackupsTest, NeverWrittenRestoresNothing) {
  write_file(target(), "user");
  auto restored = settings().restore();
  ASSERT_TRUE(restored);
  EXPECT_FALSE(restored->has_value());
  EXPECT_EQ(read_file(target()), "user");
  EXPECT_FALSE(fs::exists(dir()));
}

TEST_F(BackupsTest, UnreadablePristineFailsAndLeavesTheFile) {
  write_file(target(), "current");
  // A folder at the pristine path is something that exists but cannot be read as a file, so this
  // must be an error and not the "nothing to restore" case.
  fs::create_directories(pristine_path("claude", "settings"));
  auto restored = settings().restore();
  ASSERT_FALSE(restored);
  EXPECT_EQ(restored.error().message, "Refusing to read " +
                                          pristine_path("claude", "settings").string() +
                                          ": it is not a regular file");
  EXPECT_EQ(read_file(target()), "current");
}

TEST_F(BackupsTest, PristineThatIsNotUtf8IsRestoredByteForByte) {
  write_file(target(), "{}");
  // Put there by hand: the first state is raw bytes, so restoring must not apply the UTF-8 check
  // that reading text does.
  write_file(pristine_path("claude", "settings"), "\xFF\xFE not text");
  auto restored = settings().restore();
  ASSERT_TRUE(restored) << restored.error().message;
  EXPECT_EQ(read_file(target()), "\xFF\xFE not text");
}

TEST_F(BackupsTest, CopiesArePrivateAndTheReplacedFileKeepsItsBits) {
  write_file(target(), "{}");
  // 0644 differs from the 0600 expected of the copies, so the checks below can tell the two rules
  // apart.
  fs::permissions(target(), fs::perms(0644));
  auto backup = write_json(target(), json::object());
  ASSERT_TRUE(backup);
  EXPECT_MODE(dir(), 0700u);
  EXPECT_MODE(*backup, 0600u);
  EXPECT_MODE(pristine_path("claude", "settings"), 0600u);
  EXPECT_MODE(target(), 0644u);
}

TEST_F(BackupsTest, AtomicReplaceUsesDotNamedWorkingFilesAndLeavesNone) {
  auto kilo = home() / ".config" / "kilo" / "kilo.jsonc";
  write_file(kilo, "old");
  std::string pid = std::to_string(platform::process_id());
  EXPECT_EQ(working_temp_path(kilo), kilo.parent_path() / (".kilo.jsonc.korvel.tmp-" + pid));
  EXPECT_EQ(rollback_path(kilo), kilo.parent_path() / (".kilo.jsonc.korvel.rollback-" + pid));
  ASSERT_TRUE(atomic_replace(kilo, "new", WorkingFiles::WithRollback));
  EXPECT_EQ(read_file(kilo), "new");
  EXPECT_EQ(list_names(kilo.parent_path()), std::vector<std::string>{"kilo.jsonc"});
}

TEST_F(BackupsTest, AtomicReplaceRefusesAFolderAndKeepsIt) {
  // The entry inside shows that the folder was neither emptied nor replaced by an empty one.
  fs::create_directories(target() / "inside");
  auto replaced = atomic_replace(target(), "x", WorkingFiles::WithRollback);
  ASSERT_FALSE(replaced);
  EXPECT_EQ(replaced.error().message, "Is a directory");
  EXPECT_TRUE(fs::is_directory(target() / "inside"));
}

#if KORVEL_POSIX_TESTS
TEST_F(BackupsTest, AtomicReplaceWritesThroughALink) {
  auto real = home() / "dotfiles" / "settings.json";
  write_file(real, "{}");
  // create_symlink does not create parent folders, so .claude has to exist first.
  fs::create_directories(target().parent_path());
  fs::create_symlink(real, target());
  ASSERT_TRUE(write_json(target(), json{{"a", 1}}));
  EXPECT_TRUE(fs::is_symlink(target()));
  EXPECT_EQ(read_file(real), "{\n  \"a\": 1\n}\n");
  // The pristine copy holds the text behind the link, not the link itself.
  EXPECT_EQ(read_file(pristine_path("claude", "settings")), "{}");
}

TEST_F(BackupsTest, FailedReplacementLeavesTheFileAndKeepsTheCopies) {
  // A name so long that the working file's name is too long for the file system.
  auto file = home() / std::string(240, 'k');
  write_file(file, "{\"mine\": 1}");
  auto written = write_json(file, json{{"a", 1}});
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message, "File name too long");
  EXPECT_EQ(read_file(file), "{\"mine\": 1}");
  // The copies are made before the replacement is tried, so they are there although it failed.
  EXPECT_EQ(read_file(pristine_path("claude", "settings")), "{\"mine\": 1}");
  EXPECT_EQ(backups("json").size(), 1u);
}
#endif  // KORVEL_POSIX_TESTS

}  // namespace
}  // namespace korvel
