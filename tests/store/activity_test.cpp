/*
 * Checks that appending to a full activity log drops the oldest lines, and that reading skips a
 * line that does not parse. The log holds one JSON object per line.
 */
#include "store/activity.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "store/data_files.hpp"
#include "support/test_home.hpp"

namespace korvel {
namespace {

using testing::read_file;
using testing::write_file;

class ActivityTest : public testing::TempHomeTest {};

TEST_F(ActivityTest, KeepsTheNewestLinesAndSkipsWhatDoesNotRead) {
  std::string old;
  for (std::size_t i = 0; i < kActivityLines; ++i) {
    old += R"({"time":"t","action":"configure","tool":"claude","model":null,"files":[]})" "\n";
  }
  // One unreadable line plus kActivityLines good ones is already one over the limit, so the append
  // has to drop two: this first line and the oldest entry.
  write_file(activity_log_path(), "not json\n" + old);
  ASSERT_TRUE(append_activity({.time = "2026-01-01T00:00:00Z",
                               .action = "restore",
                               .tool = "kilo",
                               .model = std::nullopt,
                               .files = {{.path = "/h/k.jsonc", .kept_as = "/b/c"}, {.path = "/h/m.json", .kept_as = std::nullopt}}}));
  const std::string text = read_file(activity_log_path());
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), static_cast<long>(kActivityLines));
  EXPECT_TRUE(text.ends_with(
      R"({"time":"2026-01-01T00:00:00Z","action":"restore","tool":"kilo","model":null,)"
      R"("files":[{"path":"/h/k.jsonc","kept_as":"/b/c"},{"path":"/h/m.json","kept_as":null}]})" "\n"));
  EXPECT_EQ(text.find("not json"), std::string::npos) << "the oldest line goes first";
  EXPECT_MODE(activity_log_path(), 0600);

  // The search starts before the final newline, so it finds the one ending the previous line. For
  // "a\nb\n" it starts at 2, finds 1 and yields "b\n".
  const std::string last_line = text.substr(text.rfind('\n', text.size() - 2) + 1);
  write_file(activity_log_path(), "{broken\n" + last_line);
  auto lines = read_activity();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].tool, "kilo");
  EXPECT_EQ(lines[0].files[1].kept_as, std::nullopt);
}

}  // namespace
}  // namespace korvel
