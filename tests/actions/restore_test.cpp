/*
 * Exercises restore_tool on real files in a temporary home. configure_tool first records each
 * file's earlier state: a pristine copy if it existed, a missing marker if it did not. Restoring
 * then writes the copy back or deletes the file, and backup_path names the first such record
 * found. The tests compare the files afterwards with what stood there before configuring.
 */
#include "actions/restore.hpp"

#include <gtest/gtest.h>

#include "clients/claude.hpp"
#include "actions/configure.hpp"
#include "clients/kilo.hpp"
#include "clients/roo.hpp"
#include "clients/tool_files.hpp"
#include "store/data_files.hpp"
#include "clients/vscode.hpp"
#include "support/test_home.hpp"

namespace korvel {
namespace {

using testing::read_file;
using testing::write_file;

class RestoreTest : public testing::TempHomeTest {};

TEST_F(RestoreTest, NothingWrittenMeansNothingToRestore) {
  write_file(claude_settings_path(), "{}");
  // With no copy and no marker on record, restoring succeeds without touching the file;
  // backup_path is then null rather than an empty string.
  auto result = restore_tool("claude");
  ASSERT_TRUE(result);
  EXPECT_EQ(to_json(*result).dump(),
            R"({"ok":true,"tool":"claude","detail":"Nothing to restore","config_path":"","backup_path":null})");
  EXPECT_EQ(read_file(claude_settings_path()), "{}");
}

TEST_F(RestoreTest, ClaudeFileThatDidNotExistIsDeleted) {
  ASSERT_TRUE(configure_tool("claude", "k", "m"));
  // The second round shows that restoring does not use up the marker and that an already deleted
  // file is no error.
  for (int round = 0; round < 2; ++round) {
    auto result = restore_tool("claude");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->detail, "Original configuration restored");
    EXPECT_EQ(result->backup_path, missing_marker_path("claude", "settings").string());
    EXPECT_FALSE(fs::exists(claude_settings_path()));
  }
}

TEST_F(RestoreTest, KiloRestoresBothFiles) {
  write_file(kilo_config_path(), "{ /* mine */ }");
  ASSERT_TRUE(configure_tool("kilo", "k", "m"));
  // Configuring twice must not replace the pristine copy with the first run's output, or the
  // comment-only file would be lost.
  ASSERT_TRUE(configure_tool("kilo", "k", "other"));
  auto result = restore_tool("kilo");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->backup_path, pristine_path("kilo", "config").string());
  EXPECT_EQ(read_file(kilo_config_path()), "{ /* mine */ }");
  EXPECT_FALSE(fs::exists(kilo_model_state_path()));
}

TEST_F(RestoreTest, KiloWithOnlyTheSecondCopyNamesIt) {
  ASSERT_TRUE(configure_tool("kilo", "k", "m"));
  // Without its marker the config has no recorded state, so only the model state can be put back.
  fs::remove(missing_marker_path("kilo", "config"));
  auto result = restore_tool("kilo");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->detail, "Original configuration restored");
  EXPECT_EQ(result->backup_path, missing_marker_path("kilo", "model-state").string());
  EXPECT_TRUE(fs::exists(kilo_config_path())) << "no copy: left as it is";
  EXPECT_FALSE(fs::exists(kilo_model_state_path()));
}

TEST_F(RestoreTest, RooRestoresImportAndSettings) {
  write_file(vscode_settings_path(), R"({"editor.tabSize": 2})");
  ASSERT_TRUE(configure_tool("roo", "k", "m"));
  auto result = restore_tool("roo");
  ASSERT_TRUE(result);
  // The import file comes before the VS Code settings, so its marker is the one reported although
  // both files are restored.
  EXPECT_EQ(result->backup_path, missing_marker_path("roo", "import").string());
  EXPECT_FALSE(fs::exists(roo_import_path()));
  EXPECT_EQ(read_file(vscode_settings_path()), R"({"editor.tabSize": 2})");
}

TEST_F(RestoreTest, FirstFileFailureStillRestoresTheSecond) {
  write_file(kilo_config_path(), "{}");
  write_file(kilo_model_state_path(), R"({"mine": true})");
  ASSERT_TRUE(configure_tool("kilo", "k", "m"));
  // A first copy that cannot be read: a folder in its place.
  fs::remove(pristine_path("kilo", "config"));
  fs::create_directory(pristine_path("kilo", "config"));
  auto result = restore_tool("kilo");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "Refusing to read " + pristine_path("kilo", "config").string() +
                                        ": it is not a regular file");
  // The error from the first file is kept and returned only after the second file has been
  // handled.
  EXPECT_EQ(read_file(kilo_model_state_path()), R"({"mine": true})");
}

TEST_F(RestoreTest, OnlyManagedToolsAreRestored) {
  // Ids match exactly, so "Kilo" is refused as firmly as an empty id. Codex is refused here too,
  // since codex_disconnect puts its files back.
  for (const char* tool : {"codex", "cline", "openai", "Kilo", ""}) {
    auto result = restore_tool(tool);
    ASSERT_FALSE(result) << tool;
    EXPECT_EQ(result.error().message, std::string("No managed config to restore for ") + tool);
  }
  // Refusal comes before anything creates the data folder.
  EXPECT_FALSE(fs::exists(data_dir()));
}

}  // namespace
}  // namespace korvel
