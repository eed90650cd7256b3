/*
 * Checks how the window program reads its command line and how it keeps its watch log. The two
 * option tests each walk a table through parse_window_options, one comparing the parsed mode, port
 * and folder, the other the exact refusal text. The log test works in a temporary home and drives
 * append_log_line past its size limit, then checks which lines ended up in which file.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/test_home.hpp"
#include "web/app.hpp"
#include "web/options.hpp"

namespace korvel::web {
namespace {

using Mode = WindowOptions::Mode;

TEST(WindowOptions, ModesPortsAndFolders) {
  struct Case {
    std::vector<std::string> args;
    Mode mode;
    std::uint16_t port;
    std::string dir;
  };
  // Port 0 stands for "none given". The 65535 row covers the upper bound and also puts --port
  // ahead of the --serve it depends on.
  const Case cases[] = {
      {{}, Mode::Window, 0, ""},
      {{"--browser"}, Mode::Browser, 0, ""},
      {{"--serve"}, Mode::Serve, 0, ""},
      {{"--serve", "--port", "8123"}, Mode::Serve, 8123, ""},
      {{"--port", "65535", "--serve"}, Mode::Serve, 65535, ""},
      {{"--watch"}, Mode::Watch, 0, ""},
      {{"--path-add", "C:\\Users\\Ann Lee\\AppData\\Local\\Programs\\Korvel Connector"}, Mode::PathAdd, 0,
       "C:\\Users\\Ann Lee\\AppData\\Local\\Programs\\Korvel Connector"},
      {{"--path-remove", "D:\\K"}, Mode::PathRemove, 0, "D:\\K"},
      {{"-h"}, Mode::Help, 0, ""},
  };
  for (const auto& c : cases) {
    auto options = parse_window_options(c.args);
    ASSERT_TRUE(options) << options.error();
    EXPECT_EQ(options->mode, c.mode);
    EXPECT_EQ(options->port, c.port);
    EXPECT_EQ(options->dir, c.dir);
  }
}

TEST(WindowOptions, RefusedWithATextThatNeverRepeatsAKey) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // 0 and 65536 lie just outside the accepted range, and 80x shows that digits followed by other
  // text are refused whole.
  const Case cases[] = {
      {{"--port", "8080"}, "--port goes with --serve"},
      {{"--serve", "--port"}, "--port needs a value"},
      {{"--serve", "--port", "0"}, "--port takes a number from 1 to 65535, not 0"},
      {{"--serve", "--port", "65536"}, "--port takes a number from 1 to 65535, not 65536"},
      {{"--serve", "--port", "80x"}, "--port takes a number from 1 to 65535, not 80x"},
      {{"--browser", "--serve"}, "--serve cannot be combined with another mode"},
      {{"--path-add"}, "--path-add needs a value"},
      {{"--path-add", ""}, "--path-add needs a folder"},
      {{"--frobnicate"}, "Unknown option --frobnicate; see --help"},
      {{"kvl-0123456789abcdef0123456789abcdef"}, "Unknown option (not shown: it may be a key); see --help"},
  };
  for (const auto& c : cases) {
    auto options = parse_window_options(c.args);
    ASSERT_FALSE(options) << c.args.front();
    EXPECT_EQ(options.error(), c.error);
  }
}

class WatchLog : public testing::TempHomeTest {};

TEST_F(WatchLog, LinesAreStampedAndAFullLogMakesWayKeepingOneOlder) {
  const auto log = home() / "Korvel Connector" / "watch.log";
  append_log_line(log, "first");
  std::string text = testing::read_file(log);
  // The stamp is 19 characters, then two spaces, "first" and a newline: 27 in all.
  ASSERT_EQ(text.size(), std::string("YYYY-MM-DD HH:MM:SS  first\n").size()) << text;
  EXPECT_TRUE(text.ends_with("  first\n"));

  // Just under 1 MiB: the next line would pass it.
  {
    // The inner scope closes the stream, so all bytes are in the file before the next append looks
    // at it.
    std::ofstream out(log, std::ios::binary | std::ios::trunc);
    out << std::string(1024 * 1024 - 10, 'x');
  }
  // 1048566 bytes plus this line's 28 make 1048594, over the limit of 1048576.
  append_log_line(log, "second");
  auto older = log;
  older += ".1";
  EXPECT_EQ(fs::file_size(older), 1024u * 1024 - 10);
  EXPECT_TRUE(testing::read_file(log).ends_with("  second\n"));
  append_log_line(log, "third");
  // An unchanged size shows that the short new log did not replace the older one.
  EXPECT_EQ(fs::file_size(older), 1024u * 1024 - 10) << "a log under the limit made way";
}

}  // namespace
}  // namespace korvel::web
