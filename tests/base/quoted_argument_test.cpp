#include "base/quoted_argument.hpp"

#include <gtest/gtest.h>

namespace korvel {
namespace {

TEST(ShownArgumentTest, QuotesOnlyWhatCannotBeAKey) {
  const std::vector<std::string> known = {"plainlookingsecret", "abc"};
  struct Case {
    std::string argument;
    bool quoted;
  } cases[] = {
      {"wipe", true},
      {"Claude Code", true},
      {"", true},
      {"kvl-0123", false},                     // the key's own prefix, in any case
      {"SK-abc", false},
      {std::string(41, 'a'), false},           // longer than any name
      {"abcdefghij0123456789", false},         // a long word with digits
      {"plainlookingsecret", false},           // a known key
      {" plainlookingsecret\n", false},        // as keys are taken, trimmed
      {"my plainlookingsecret", false},        // holding one
      {"abc", false},                          // a short known key, whole
      {"abcd", true},                          // ... only whole
      {"\x1b[31m", false},                     // a terminal would not show it as typed
      {"tab\there", false},
      {"\xff\xfe", false},                     // not UTF-8
      {"first", true},                         // version ids, always
      {"1765700000-2", true},
      {"20250314-093005-042", true},
      {"12345678901234567890123456789012345678901", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shown_argument(c.argument, known), c.quoted ? c.argument : std::string(kNotShown))
        << c.argument;
  }
  EXPECT_EQ(kNotShown, "(not shown: it may be a key)");
}

}  // namespace
}  // namespace korvel
