/*
 * Tests unified_diff in three ways: against fixed expected strings, against the hunks the system's
 * diff prints, and by feeding each diff to apply_unified_diff, which must rebuild the second text.
 * An absent file is a nullopt Text and an empty file is an empty string, and the two must stay
 * apart all the way through. The round trips prove little if the applier is lax, so it has a test
 * of its own that demands an exception for diffs that do not fit. The numbered-line helpers build
 * the larger inputs for the tables.
 */
#include "formats/text_diff.hpp"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/apply_patch.hpp"
#include "support/test_home.hpp"

namespace korvel {
namespace {

using testing::apply_unified_diff;
using Text = std::optional<std::string>;

// Both ends are included, and each line ends in a line feed; with_line searches for exactly this
// form. A first above last gives an empty string.
std::string numbered_lines(int first, int last) {
  std::string out;
  for (int i = first; i <= last; ++i) out += "line " + std::to_string(i) + "\n";
  return out;
}

// The same text with line `n` (1-based) replaced.
std::string with_line(std::string text, int n, const std::string& replacement) {
  std::string old = "line " + std::to_string(n) + "\n";
  auto at = text.find(old);
  // The match is by label and not by position, so calls can be nested even after one has added or
  // removed lines. The replacement brings its own line feeds; an empty one deletes the line. A
  // label that is not in the text makes replace throw std::out_of_range.
  return text.replace(at, old.size(), replacement);
}

// The expected strings fix the details that are easy to lose: a count of 1 is left out ("+1", not
// "+1,1"), an empty side is "0,0", and only an absent side is named /dev/null. A line that differs
// just in its final line feed counts as changed, so in the first case "c" is both removed and
// added. Creating or removing an empty file gives headers without a hunk, while equal sides give
// no text at all.
TEST(UnifiedDiffTest, PrintsGnuForm) {
  struct Case {
    const char* name;
    Text before;
    Text after;
    std::string expected;
  } cases[] = {
      {"replaced line and a lost final line feed", "a\nb\nc\n", "a\nB\nc",
       "--- old\n+++ new\n@@ -1,3 +1,3 @@\n a\n-b\n-c\n+B\n+c\n\\ No newline at end of file\n"},
      {"created", std::nullopt, "x\n", "--- /dev/null\n+++ new\n@@ -0,0 +1 @@\n+x\n"},
      {"removed", "x\ny\n", std::nullopt, "--- old\n+++ /dev/null\n@@ -1,2 +0,0 @@\n-x\n-y\n"},
      {"filled", "", "x", "--- old\n+++ new\n@@ -0,0 +1 @@\n+x\n\\ No newline at end of file\n"},
      {"created empty", std::nullopt, "", "--- /dev/null\n+++ new\n"},
      {"removed empty", "", std::nullopt, "--- old\n+++ /dev/null\n"},
      {"same text without a final line feed", "a\nb", "a\nc", "--- old\n+++ new\n@@ -1,2 +1,2 @@\n a\n-b\n\\ No newline at end of file\n+c\n\\ No newline at end of file\n"},
      {"unchanged last line without line feed as context", "a\nb", "A\nb",
       "--- old\n+++ new\n@@ -1,2 +1,2 @@\n-a\n+A\n b\n\\ No newline at end of file\n"},
      {"identical", "a\n", "a\n", ""},
      {"both absent", std::nullopt, std::nullopt, ""},
      {"both empty", "", "", ""},
  };
  // A refusal holds no value and so never equals "", which means the last three cases also prove
  // that "no difference" is a result and not a refusal.
  for (const auto& c : cases) EXPECT_EQ(unified_diff(c.before, c.after, "old", "new"), c.expected) << c.name;
}

// The size limit holds for each side alone: "at the limit" passes two texts of exactly
// kMaxDiffBytes and must get a diff, while one more byte on either side is refused. That case
// drops one x and adds a y, so the sides differ at equal length.
TEST(UnifiedDiffTest, RefusesWhatItCannotShow) {
  std::string big(kMaxDiffBytes, 'x');
  struct Case {
    const char* name;
    Text before;
    Text after;
    bool refused;
  } cases[] = {
      {"invalid UTF-8 before", "a\xff\n", "a\n", true},
      {"invalid UTF-8 after", std::nullopt, "\xc0\xaf", true},
      {"one byte over the limit", big + "y", "x", true},
      {"over the limit after", std::nullopt, big + "\n", true},
      {"at the limit", big, big.substr(1) + "y", false},
      {"valid multibyte text", "\xD0\x96\n", "\xF0\x9F\x98\x80\n", false},
  };
  for (const auto& c : cases) EXPECT_EQ(!unified_diff(c.before, c.after, "a", "b").has_value(), c.refused) << c.name;
}

// Hunks, context and the merging of close changes, against GNU diff on the same two files.
class UnifiedDiffGnuTest : public testing::TempHomeTest {};

#if KORVEL_POSIX_TESTS
TEST_F(UnifiedDiffGnuTest, SameHunksAsGnuDiff) {
  std::string ten = numbered_lines(1, 10);
  std::string thirty = numbered_lines(1, 30);
  struct Case {
    const char* name;
    Text before;
    Text after;
  } cases[] = {
      {"one change in the middle", thirty, with_line(thirty, 15, "fifteen\n")},
      {"changes six lines apart merge", thirty, with_line(with_line(thirty, 10, "x\n"), 17, "y\n")},
      {"changes seven lines apart stay apart", thirty, with_line(with_line(thirty, 10, "x\n"), 18, "y\n")},
      {"first and last lines", ten, with_line(with_line(ten, 1, "first\n"), 10, "last\n")},
      {"insertion and deletion", ten, with_line(with_line(ten, 3, "line 3\nnew\n"), 8, "")},
      {"final line feed removed", ten, ten.substr(0, ten.size() - 1)},
      {"final line feed added", "a\nb", "a\nb\n"},
      {"empty to text", "", "a\nb\n"},
      {"text to empty", ten, ""},
      {"created", std::nullopt, "a\nb"},
      {"removed", "a\n", std::nullopt},
      {"CRLF to LF on one line", "a\r\nb\r\nc\r\n", "a\r\nb\nc\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto old_path = home() / "old";
    auto new_path = home() / "new";
    std::error_code ec;
    // A file left from the case before would stand in for a side that should be absent. The error
    // code overload keeps a failed removal from throwing.
    fs::remove(old_path, ec);
    fs::remove(new_path, ec);
    if (c.before) testing::write_file(old_path, *c.before);
    if (c.after) testing::write_file(new_path, *c.after);
    // -N makes diff read an absent file as empty instead of failing, and LC_ALL=C keeps the "No
    // newline" marker untranslated.
    auto gnu = testing::run_process({"diff", "-uN", old_path.string(), new_path.string()}, "", {{"LC_ALL", "C"}});
    // diff exits with 1 when the files differ, 0 when they are equal and 2 on trouble, so each
    // case in the table has to contain a change.
    ASSERT_EQ(gnu.exit_code, 1) << gnu.err;
    auto ours = unified_diff(c.before, c.after, "old", "new");
    ASSERT_TRUE(ours);
    // The headers are cut off because GNU diff prints full paths and file times there. Without a
    // hunk find gives npos, and the min turns that into an empty result where substr would throw.
    auto hunks = [](const std::string& diff) { return diff.substr(std::min(diff.find("\n@@ "), diff.size())); };
    EXPECT_EQ(hunks(*ours), hunks(gnu.out));
  }
}
#endif

// Covers what the exact strings do not: whatever hunks are chosen, applying them must give the
// second text byte for byte, including carriage returns and a missing final line feed.
TEST(UnifiedDiffTest, RoundTripsThroughApply) {
  std::string big = numbered_lines(1, 2000);
  std::string inserted;
  for (int i = 0; i < 500; ++i) inserted += "added " + std::to_string(i) + "\n";
  struct Case {
    const char* name;
    Text before;
    Text after;
  } cases[] = {
      {"empty to text", "", "a\n"},
      {"text to empty", "a\nb\n", ""},
      {"created", std::nullopt, "{\n  \"a\": 1\n}\n"},
      {"removed", "{\n  \"a\": 1\n}\n", std::nullopt},
      {"created empty", std::nullopt, ""},
      {"removed empty", "", std::nullopt},
      {"no final line feed before", "a\nb\nc", "a\nb\nc\n"},
      {"no final line feed after", "a\nb\nc\n", "a\nb\nc"},
      {"no final line feed on either side", "a\nb\nc", "a\nB\nc"},
      {"CRLF lines", "a\r\nb\r\nc\r\n", "a\r\nB\r\nc\r\nd\r\n"},
      {"a lone carriage return", "a\rb\n", "a\rc\n"},
      {"one-line files", "x", "y"},
      {"one line to many", "x\n", "w\nx\ny\nz\n"},
      {"far-apart changes", big, with_line(with_line(with_line(big, 3, "three\n"), 1000, ""), 1998, "x\ny\n")},
      {"large insertion", big, with_line(big, 1000, "line 1000\n" + inserted)},
      {"large insertion at the start", big, inserted + big},
      {"everything replaced", numbered_lines(1, 50), numbered_lines(51, 120)},
      {"repeated lines", "x\nx\nx\ny\nx\n", "x\ny\nx\nx\nx\nx\n"},
  };
  for (const auto& c : cases) {
    auto diff = unified_diff(c.before, c.after, "old", "new");
    ASSERT_TRUE(diff) << c.name;
    try {
      // Compares optionals, so "created empty" must come back as an empty string and "removed
      // empty" as nullopt, although neither diff has a hunk.
      EXPECT_EQ(apply_unified_diff(c.before, *diff), c.after) << c.name << "\n" << *diff;
    } catch (const std::runtime_error& e) {
      // Catching here records the failure with its diff and lets the remaining cases run; an
      // exception that left the test body would end the test.
      ADD_FAILURE() << c.name << ": " << e.what() << "\n" << *diff;
    }
  }
}

// Random edits of small files with few distinct lines: the edit scripts that are easiest to get
// wrong at hunk borders.
TEST(UnifiedDiffTest, RoundTripsRandomEdits) {
  // The seed is fixed and mt19937's sequence is set by the standard, so a failing round can be
  // repeated.
  std::mt19937 random(20240611);
  auto random_text = [&random] {
    std::string text;
    int lines = static_cast<int>(random() % 25);
    // Zero to 24 lines drawn from only four letters give many equal lines, and so many possible
    // alignments between the two texts.
    for (int i = 0; i < lines; ++i) text += std::string(1, static_cast<char>('a' + random() % 4)) + "\n";
    // About one text in four loses its final line feed: "a\nb\n" becomes "a\nb". The check for
    // empty comes first because pop_back on an empty string is undefined.
    if (!text.empty() && random() % 4 == 0) text.pop_back();
    return text;
  };
  for (int round = 0; round < 500; ++round) {
    std::string before = random_text();
    std::string after = random_text();
    auto diff = unified_diff(before, after, "old", "new");
    ASSERT_TRUE(diff);
    try {
      ASSERT_EQ(apply_unified_diff(before, *diff), after) << before << "\n---\n" << after << "\n---\n" << *diff;
    } catch (const std::runtime_error& e) {
      FAIL() << e.what() << "\n" << before << "\n---\n" << after << "\n---\n" << *diff;
    }
  }
}

// Each case breaks one thing. In "count too small" the header claims two old lines while the hunk
// holds three (a, b, c); in "count too large" it claims four new ones and holds three (a, B, c).
// The last case deletes the file but removes only "a", leaving b and c unaccounted for.
TEST(ApplyUnifiedDiffTest, RefusesWhatDoesNotApply) {
  std::string before = "a\nb\nc\n";
  std::string diff = *unified_diff(before, std::string("a\nB\nc\n"), "old", "new");
  struct Case {
    const char* name;
    Text before;
    std::string diff;
  } cases[] = {
      {"other context", "z\nb\nc\n", diff},
      {"other removed line", "a\nx\nc\n", diff},
      {"context line feed missing", "a\nb\nc", diff},
      {"before absent but diff has a before", std::nullopt, diff},
      {"before present but diff creates", before, *unified_diff(std::nullopt, std::string("x\n"), "old", "new")},
      {"count too small", before, "--- old\n+++ new\n@@ -1,2 +1,3 @@\n a\n-b\n+B\n c\n"},
      {"count too large", before, "--- old\n+++ new\n@@ -1,3 +1,4 @@\n a\n-b\n+B\n c\n"},
      {"no headers", before, "@@ -2 +2 @@\n-b\n+B\n"},
      {"unknown line", before, "--- old\n+++ new\n@@ -2 +2 @@\n*b\n+B\n"},
      {"removal of a file that keeps lines", before, "--- old\n+++ /dev/null\n@@ -1 +0,0 @@\n-a\n"},
  };
  for (const auto& c : cases) {
    EXPECT_THROW(static_cast<void>(apply_unified_diff(c.before, c.diff)), std::runtime_error) << c.name;
  }
  // An empty diff means no change, matching what unified_diff gives for equal sides, so the input
  // comes back as it was, absent or not.
  EXPECT_EQ(apply_unified_diff(before, ""), before);
  EXPECT_EQ(apply_unified_diff(std::nullopt, ""), std::nullopt);
}

// A megabyte of short lines with a few changes, spread so that the common head and tail are short.
TEST(UnifiedDiffTest, LargestFilesStillDiffExactly) {
  std::string before;
  for (int i = 0; before.size() < kMaxDiffBytes - 16; ++i) before += std::to_string(i % 1000) + "\n";
  // The loop can overshoot by part of a line; cutting to a fixed size makes the length exact. With
  // the line feed, before is 15 bytes under the limit.
  before.resize(kMaxDiffBytes - 16);
  before += "\n";
  std::string after = before;
  // The edits change the length by +2, -3 and +9, so after ends 7 bytes under the limit and is not
  // refused. This one hits byte 100, the line feed after "36": "36\n37\n" becomes "36xx\nyy\n".
  after.replace(100, 4, "xx\nyy\n");
  after.replace(after.size() / 2, 3, "");
  after.insert(after.size() - 50, "new line\n");

  auto diff = unified_diff(before, after, "old", "new");
  ASSERT_TRUE(diff);
  EXPECT_EQ(apply_unified_diff(before, *diff), after);
}

}  // namespace
}  // namespace korvel
