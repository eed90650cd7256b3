/*
 * Tests atomic text writing, UTF-8 checked reading and the naming of working files. Apart from the
 * pure naming test, the tests lay out files under a temporary home, call write_text_atomic or
 * read_text_file, then check content, permission bits and what else stayed in the folder. Tests
 * that need symbolic links or the exact system error text stand under KORVEL_POSIX_TESTS.
 */
#include "store/files.hpp"

#include <gtest/gtest.h>

#include "platform/environment.hpp"
#include "support/test_home.hpp"

namespace korvel {
namespace {

using testing::file_mode;
using testing::list_names;
using testing::read_file;
using testing::write_file;

class WriteTextAtomicTest : public testing::TempHomeTest {};

// The name stays in the target's folder: a dot, the whole file name with its extension,
// ".korvel.", the kind, "-" and the process id. A dot already in front is kept, so ".hidden" gets
// two.
TEST(WorkingPathTest, MarksTheTargetsNameWithKindAndPid) {
  std::string pid = std::to_string(platform::process_id());
  struct Case {
    const char* target;
    const char* kind;
    std::string expected;
  } cases[] = {
      {"/x/config.toml", "tmp", "/x/.config.toml.korvel.tmp-" + pid},
      {"/x/ui-language.txt", "tmp", "/x/.ui-language.txt.korvel.tmp-" + pid},
      {"/x/name", "rollback", "/x/.name.korvel.rollback-" + pid},
      {"/x/.hidden", "part", "/x/..hidden.korvel.part-" + pid},
      {"/x/settings.backup-1.json", "part", "/x/.settings.backup-1.json.korvel.part-" + pid},
  };
  for (const auto& c : cases) EXPECT_EQ(working_path(c.target, c.kind), fs::path(c.expected));
  EXPECT_EQ(working_temp_path("/x/a.json"), working_path("/x/a.json", "tmp"));
  EXPECT_EQ(rollback_path("/x/a.json"), working_path("/x/a.json", "rollback"));
}

TEST_F(WriteTextAtomicTest, CreatesMissingFoldersAndLeavesNoTemporaryFile) {
  auto target = home() / "one" / "two" / "settings.json";
  ASSERT_TRUE(write_text_atomic(target, "{}\n"));
  EXPECT_EQ(read_file(target), "{}\n");
  // The exact listing matters: a leftover working file would lie in this same folder.
  EXPECT_EQ(list_names(target.parent_path()), std::vector<std::string>{"settings.json"});
  EXPECT_MODE(target, 0600u);
  EXPECT_MODE(home() / "one", 0700u);
  EXPECT_MODE(home() / "one" / "two", 0700u);
}

TEST_F(WriteTextAtomicTest, ReplacingKeepsPermissionBits) {
  auto target = home() / "config.toml";
  write_file(target, "old");
  // 0640 differs from the 0600 of a newly created file, so the check below can tell kept bits from
  // default ones.
  fs::permissions(target, fs::perms(0640));
  ASSERT_TRUE(write_text_atomic(target, "new"));
  EXPECT_EQ(read_file(target), "new");
  EXPECT_MODE(target, 0640u);
}

TEST_F(WriteTextAtomicTest, ReadTextRefusesInvalidUtf8) {
  write_file(home() / "bad.txt", "\xFF\xFE");
  auto text = read_text_file(home() / "bad.txt");
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().message, (home() / "bad.txt").string() + " is not valid UTF-8 text");
  EXPECT_FALSE(read_text_file(home() / "missing.txt"));
}

#if KORVEL_POSIX_TESTS
TEST_F(WriteTextAtomicTest, WritesThroughASymbolicLink) {
  auto real = home() / "dotfiles" / "config.toml";
  write_file(real, "old");
  auto link = home() / "config.toml";
  fs::create_symlink(real, link);
  ASSERT_TRUE(write_text_atomic(link, "new"));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read_file(real), "new");
}

TEST_F(WriteTextAtomicTest, FailedRenameKeepsTargetAndLeavesTemporaryFile) {
  // A folder in the target's place makes the final rename fail.
  auto target = home() / "taken.txt";
  fs::create_directories(target);
  auto written = write_text_atomic(target, "text");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message, "Is a directory");
  EXPECT_TRUE(fs::is_directory(target));
  // The text had been written out before the rename was tried, and the name can be computed again
  // because it depends only on the target and this process's id.
  EXPECT_EQ(read_file(working_temp_path(target)), "text");
}

TEST_F(WriteTextAtomicTest, ParentThatIsAFileFails) {
  write_file(home() / "blocker", "x");
  auto written = write_text_atomic(home() / "blocker" / "inner" / "file.txt", "text");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message, "Not a directory");
  EXPECT_EQ(read_file(home() / "blocker"), "x");
}
#endif  // KORVEL_POSIX_TESTS

}  // namespace
}  // namespace korvel
