#include "platform/user_path.hpp"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using platform::path_value_with;
using platform::path_value_without;

const std::string kDir = "C:\\Users\\me\\AppData\\Local\\Programs\\Korvel Connector";

// Many entries, well past the 2,047 characters older setx-style tools cut a value at.
std::string long_value() {
  std::string value;
  for (int i = 0; value.size() < 5000; ++i) {
    value += "C:\\Tools\\Some Vendor\\Product " + std::to_string(i) + "\\bin;";
  }
  value += "%USERPROFILE%\\.cargo\\bin";
  return value;
}

TEST(UserPathTest, AddsAnEntryOnlyWhenNoneNamesTheFolder) {
  const std::string big = long_value();
  ASSERT_GE(big.size(), 5000u);
  struct Case {
    std::string value;
    std::string dir;
    std::optional<std::string> expected;
  } cases[] = {
      {"", kDir, kDir},
      {"C:\\a", kDir, "C:\\a;" + kDir},
      {"C:\\a;", kDir, "C:\\a;" + kDir},  // its trailing separator serves
      {";", kDir, ";" + kDir},
      {big, kDir, big + ";" + kDir},
      {"C:\\a;" + kDir, kDir, std::nullopt},
      {"C:\\a;c:\\users\\ME\\appdata\\LOCAL\\programs\\korvel connector;C:\\b", kDir, std::nullopt},
      {kDir + "\\", kDir, std::nullopt},             // a trailing backslash on the entry
      {"C:\\a;" + kDir, kDir + "\\", std::nullopt},  // or on the folder
      {kDir + "\\\\", kDir, kDir + "\\\\;" + kDir},  // only one is dropped
      {"C:\\a;;C:\\b", kDir, "C:\\a;;C:\\b;" + kDir},  // empty entries stay
      {"C:\\Korvel Connector", "C:\\Korvel Connectors", "C:\\Korvel Connector;C:\\Korvel Connectors"},
      // Only ASCII is folded: other letters must match exactly.
      {"C:\\\xC3\x84pfel", "C:\\\xC3\xA4pfel", "C:\\\xC3\x84pfel;C:\\\xC3\xA4pfel"},
      {"C:\\\xC3\x84pfel", "c:\\\xC3\x84PFEL", std::nullopt},
      {"C:\\a", "", std::nullopt},    // nothing to add
      {"C:\\a", "\\", std::nullopt},
  };
  for (const auto& c : cases) {
    auto result = path_value_with(c.value, c.dir);
    EXPECT_EQ(result, c.expected) << "value: " << c.value.substr(0, 80) << "\ndir: " << c.dir;
  }
}

TEST(UserPathTest, RemovesEveryNamingEntryWithOneSeparatorAndNothingElse) {
  const std::string big = long_value();
  struct Case {
    std::string value;
    std::string dir;
    std::optional<std::string> expected;
  } cases[] = {
      {kDir, kDir, ""},
      {"C:\\a;" + kDir, kDir, "C:\\a"},
      {kDir + ";C:\\a", kDir, "C:\\a"},
      {"C:\\a;" + kDir + ";C:\\b", kDir, "C:\\a;C:\\b"},
      {"C:\\a;" + kDir + ";", kDir, "C:\\a;"},
      {kDir + ";C:\\a;" + kDir + "\\;C:\\b", kDir, "C:\\a;C:\\b"},  // twice, once with a backslash
      {kDir + ";" + kDir, kDir, ""},
      {"C:\\A ; D:\\x;;%SystemRoot%\\b;" + kDir + ";  ;e:\\MiXeD\\", kDir, "C:\\A ; D:\\x;;%SystemRoot%\\b;  ;e:\\MiXeD\\"},
      {big + ";" + kDir, kDir, big},
      {kDir + ";" + big, kDir, big},
      {"C:\\a;C:\\b", kDir, std::nullopt},
      {"", kDir, std::nullopt},
      {"C:\\a;;C:\\b", "", std::nullopt},  // an empty folder names no entry, empty ones neither
  };
  for (const auto& c : cases) {
    auto result = path_value_without(c.value, c.dir);
    EXPECT_EQ(result, c.expected) << "value: " << c.value.substr(0, 80) << "\ndir: " << c.dir;
  }
}

TEST(UserPathTest, RemovingWhatWasAddedGivesTheValueBack) {
  for (const std::string& value : {std::string(), std::string("C:\\a"), std::string("C:\\a;"), std::string(";;"),
                                   long_value()}) {
    auto added = path_value_with(value, kDir);
    ASSERT_TRUE(added) << value;
    auto removed = path_value_without(*added, kDir);
    ASSERT_TRUE(removed) << value;
    // The last entry leaves with the separator before it, so a value that ended with ';' comes
    // back without that one.
    EXPECT_EQ(*removed, value.ends_with(';') ? value.substr(0, value.size() - 1) : value);
  }
}

#if KORVEL_POSIX_TESTS
TEST(UserPathTest, OnlyWindowsKeepsAUserPath) {
  for (auto status : {platform::add_user_path_entry("/opt/korvel"), platform::remove_user_path_entry("/opt/korvel")}) {
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().kind, ErrorKind::InvalidInput);
    EXPECT_EQ(status.error().message, "The user's PATH is kept in the registry only on Windows");
  }
}
#endif

}  // namespace
}  // namespace korvel
