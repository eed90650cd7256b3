/*
 * Rebuilds the after text from a before text and a unified diff, and throws at the first thing
 * that does not fit. DiffReader hands out the diff line by line; number and range turn hunk
 * headers into indexes. The main function walks the old lines once with old_pos, copying those
 * between hunks and checking those inside them, while new_count follows the lines written. Old
 * lines keep their line feeds, so a difference in the final line feed counts as a mismatch.
 */
#include "support/apply_patch.hpp"

#include <charconv>
#include <stdexcept>
#include <vector>

namespace korvel::testing {
namespace {

constexpr std::string_view kAbsent = "/dev/null";
constexpr std::string_view kNoNewline = "\\ No newline at end of file";

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error("apply_unified_diff: " + what); }

// Each piece keeps its line feed: "a\nb" gives "a\n" and "b", and empty text gives no lines. The
// views point into `text`, which must outlive them.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    end = end == std::string_view::npos ? text.size() : end + 1;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

// Lines of the diff itself: every one must end with a line feed.
class DiffReader {
 public:
  explicit DiffReader(std::string_view diff) : diff_(diff) {}
  bool done() const { return pos_ >= diff_.size(); }
  // At the end of the diff no line feed is found and this throws, so callers ask done() first
  // where the end is allowed.
  std::string_view peek() const {
    auto end = diff_.find('\n', pos_);
    if (end == std::string_view::npos) fail("a diff line without a line feed");
    return diff_.substr(pos_, end - pos_);
  }
  std::string_view next() {
    auto line = peek();
    pos_ += line.size() + 1;
    return line;
  }

 private:
  std::string_view diff_;
  std::size_t pos_ = 0;
};

// from_chars stops at the first character that is no digit, so "12x" would give 12; comparing the
// end pointer refuses such leftovers.
std::size_t number(std::string_view text) {
  std::size_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size() || text.empty()) fail("bad number in a hunk header");
  return value;
}

// "l" or "l,n" of a hunk header, as the index of the range's first line and its count.
std::pair<std::size_t, std::size_t> range(std::string_view text) {
  auto comma = text.find(',');
  std::size_t line = number(text.substr(0, comma));
  std::size_t count = comma == std::string_view::npos ? 1 : number(text.substr(comma + 1));
  if (count == 0) return {line, 0};
  if (line == 0) fail("a range of lines starting at line 0");
  return {line - 1, count};
}

}  // namespace

std::optional<std::string> apply_unified_diff(const std::optional<std::string>& before, std::string_view diff) {
  if (diff.empty()) return before;
  DiffReader reader(diff);
  auto old_header = reader.next();
  if (reader.done()) fail("no +++ line");
  auto new_header = reader.next();
  if (!old_header.starts_with("--- ") || !new_header.starts_with("+++ ")) fail("missing --- or +++ header");
  bool old_absent = old_header.substr(4) == kAbsent;
  bool new_absent = new_header.substr(4) == kAbsent;
  // Fails when the two facts disagree: /dev/null with a before text, or a file name without one.
  if (old_absent == before.has_value()) fail("the --- side does not match whether the file exists");

  auto old_lines = split_lines(before ? std::string_view(*before) : std::string_view());
  std::string out;
  std::size_t old_pos = 0;
  std::size_t new_count = 0;
  bool new_ended = false;  // a line without a line feed was written: nothing may follow it
  while (!reader.done()) {
    auto header = reader.next();
    if (!header.starts_with("@@ -") || !header.ends_with(" @@")) fail("bad hunk header: " + std::string(header));
    // The 7 is the four characters of "@@ -" plus the three of " @@"; "@@ -1,2 +1,3 @@" has 15,
    // leaving the 8 of "1,2 +1,3". Prefix and suffix cannot overlap, so the subtraction never goes
    // below zero.
    auto ranges = header.substr(4, header.size() - 7);
    auto plus = ranges.find(" +");
    if (plus == std::string_view::npos) fail("bad hunk header: " + std::string(header));
    auto [old_start, old_len] = range(ranges.substr(0, plus));
    auto [new_start, new_len] = range(ranges.substr(plus + 2));
    // An empty range names the line before it, which is where the hunk starts.
    if (old_start < old_pos || old_start > old_lines.size()) fail("hunk out of order or past the end");
    if (new_ended && old_pos < old_start) fail("a line after the last one");
    for (; old_pos < old_start; ++old_pos, ++new_count) out += old_lines[old_pos];
    // After the copying, new_count is the index of the next new line, so the header must agree
    // with what was really written before this hunk.
    if (new_start != new_count) fail("hunk header's new line does not match");

    std::size_t old_seen = 0, new_seen = 0;
    while (old_seen < old_len || new_seen < new_len) {
      if (reader.done()) fail("hunk ends early");
      auto line = reader.next();
      if (line.empty()) fail("empty hunk line");
      std::string text(line.substr(1));
      // The marker belongs to the line just read, so it is taken here and not counted as a hunk
      // line. Without it the line gets its line feed back, to compare equal with an old line.
      bool no_newline = !reader.done() && reader.peek() == kNoNewline;
      if (no_newline) {
        reader.next();
      } else {
        text += '\n';
      }
      char kind = line.front();
      // Removals may still follow, as they write nothing.
      if (new_ended && kind != '-') fail("a line after the last one");
      if (kind == ' ' || kind == '-') {
        if (old_pos >= old_lines.size() || old_lines[old_pos] != text) fail("line " + std::to_string(old_pos + 1) + " does not match");
        ++old_pos, ++old_seen;
      }
      if (kind == ' ' || kind == '+') {
        out += text;
        ++new_seen, ++new_count;
        new_ended = no_newline;
      }
      if (kind != ' ' && kind != '-' && kind != '+') fail("bad hunk line: " + std::string(line));
      // The loop runs until both counts are reached, so one side can overshoot while the other is
      // still short, as with a context line when only additions are left.
      if (old_seen > old_len || new_seen > new_len) fail("hunk longer than its header says");
    }
  }
  if (new_ended && old_pos < old_lines.size()) fail("a line after the last one");
  for (; old_pos < old_lines.size(); ++old_pos) out += old_lines[old_pos];
  if (new_absent) {
    if (!out.empty()) fail("+++ /dev/null but lines remain");
    return std::nullopt;
  }
  return out;
}

}  // namespace korvel::testing
