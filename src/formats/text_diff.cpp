#include "formats/text_diff.hpp"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include <dtl/dtl.hpp>

#include "base/text.hpp"

namespace korvel {
namespace {

constexpr std::size_t kContext = 3;
constexpr std::string_view kAbsent = "/dev/null";

// Lines with their line feed, so a last line without one differs from the same text with one.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  lines.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    end = end == std::string_view::npos ? text.size() : end + 1;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

enum class Op : std::uint8_t { Keep, Remove, Add };

// Pairs of equal lines, increasing on both sides, that dtl finds common to x and y.
std::vector<std::pair<std::size_t, std::size_t>> common_pairs(const std::vector<std::uint32_t>& x,
                                                              const std::vector<std::uint32_t>& y,
                                                              std::size_t id_count) {
  // A line found on one side only cannot be common: leaving such lines out keeps the answer and
  // spares dtl most of the work when a large file was rewritten.
  std::vector<std::uint8_t> seen(id_count, 0);
  for (auto id : x) seen[id] |= 1;
  for (auto id : y) seen[id] |= 2;
  std::vector<std::uint32_t> kept_x, kept_y;
  std::vector<std::size_t> index_x, index_y;
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (seen[x[i]] == 3) kept_x.push_back(x[i]), index_x.push_back(i);
  }
  for (std::size_t i = 0; i < y.size(); ++i) {
    if (seen[y[i]] == 3) kept_y.push_back(y[i]), index_y.push_back(i);
  }
  std::vector<std::pair<std::size_t, std::size_t>> pairs;
  if (kept_x.empty() || kept_y.empty()) return pairs;
  dtl::Diff<std::uint32_t> diff(kept_x, kept_y);
  diff.compose();
  // The order of the script, not dtl's line numbers: those go wrong once a large input made
  // it start over more than once.
  std::size_t i = 0, j = 0;
  for (const auto& [line, info] : diff.getSes().getSequence()) {
    if (info.type == dtl::SES_DELETE) {
      ++i;
    } else if (info.type == dtl::SES_ADD) {
      ++j;
    } else {
      if (i >= index_x.size() || j >= index_y.size()) return {};
      pairs.emplace_back(index_x[i++], index_y[j++]);
    }
  }
  return pairs;
}

// The edit script over whole lines. Lines are compared as numbers, and the common head and tail
// are cut before dtl sees the rest, so a large file with a few changes costs little.
std::vector<Op> edit_script(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b) {
  std::unordered_map<std::string_view, std::uint32_t> ids;
  auto numbered = [&ids](const std::vector<std::string_view>& lines, std::size_t from, std::size_t to) {
    std::vector<std::uint32_t> out;
    out.reserve(to - from);
    for (std::size_t i = from; i < to; ++i) {
      out.push_back(ids.try_emplace(lines[i], static_cast<std::uint32_t>(ids.size())).first->second);
    }
    return out;
  };
  std::size_t head = 0;
  while (head < a.size() && head < b.size() && a[head] == b[head]) ++head;
  std::size_t tail = 0;
  while (tail < a.size() - head && tail < b.size() - head && a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) ++tail;
  std::vector<std::uint32_t> x = numbered(a, head, a.size() - tail);
  std::vector<std::uint32_t> y = numbered(b, head, b.size() - tail);

  auto pairs = common_pairs(x, y, ids.size());
  // A pairing that is not increasing or joins different lines would print a wrong diff: then
  // every line of the middle counts as changed.
  for (std::size_t k = 0; k < pairs.size(); ++k) {
    auto [i, j] = pairs[k];
    bool ordered = k == 0 || (i > pairs[k - 1].first && j > pairs[k - 1].second);
    if (!ordered || i >= x.size() || j >= y.size() || x[i] != y[j]) {
      pairs.clear();
      break;
    }
  }
  std::vector<Op> ops(head, Op::Keep);
  ops.reserve(a.size() + b.size());
  std::size_t i = 0, j = 0;
  auto change_until = [&](std::size_t to_i, std::size_t to_j) {
    ops.insert(ops.end(), to_i - i, Op::Remove);
    ops.insert(ops.end(), to_j - j, Op::Add);
    i = to_i, j = to_j;
  };
  for (auto [pi, pj] : pairs) {
    change_until(pi, pj);
    ops.push_back(Op::Keep);
    ++i, ++j;
  }
  change_until(x.size(), y.size());
  ops.insert(ops.end(), tail, Op::Keep);
  return ops;
}

// One run of removed and added lines between kept ones, as line indexes.
struct Change {
  std::size_t a_start, a_end, b_start, b_end;
};

std::vector<Change> changes_of(const std::vector<Op>& ops) {
  std::vector<Change> changes;
  std::size_t i = 0, ai = 0, bi = 0;
  while (i < ops.size()) {
    if (ops[i] == Op::Keep) {
      ++i, ++ai, ++bi;
      continue;
    }
    Change change{ai, ai, bi, bi};
    for (; i < ops.size() && ops[i] != Op::Keep; ++i) {
      if (ops[i] == Op::Remove) {
        ++change.a_end, ++ai;
      } else {
        ++change.b_end, ++bi;
      }
    }
    changes.push_back(change);
  }
  return changes;
}

// GNU's range form: "l" for one line, "l,n" for more, and for none the line before the range.
std::string range_text(std::size_t start, std::size_t count) {
  if (count == 0) return std::to_string(start) + ",0";
  if (count == 1) return std::to_string(start + 1);
  return std::to_string(start + 1) + "," + std::to_string(count);
}

void append_line(std::string& out, char prefix, std::string_view line) {
  out += prefix;
  if (!line.empty() && line.back() == '\n') {
    out += line;
  } else {
    out += line;
    out += "\n\\ No newline at end of file\n";
  }
}

}  // namespace

std::optional<std::string> unified_diff(const std::optional<std::string>& before,
                                        const std::optional<std::string>& after,
                                        std::string_view before_label, std::string_view after_label) {
  for (const auto* side : {&before, &after}) {
    if (*side && ((*side)->size() > kMaxDiffBytes || !is_valid_utf8(**side))) return std::nullopt;
  }
  if (before.has_value() == after.has_value() && before.value_or("") == after.value_or("")) return "";

  auto a = split_lines(before ? std::string_view(*before) : std::string_view());
  auto b = split_lines(after ? std::string_view(*after) : std::string_view());
  std::string out = "--- ";
  out += before ? before_label : kAbsent;
  out += "\n+++ ";
  out += after ? after_label : kAbsent;
  out += '\n';

  auto changes = changes_of(edit_script(a, b));
  // Changes whose gap of kept lines two contexts can bridge share one hunk, as in GNU diff.
  for (std::size_t first = 0; first < changes.size();) {
    std::size_t last = first;
    while (last + 1 < changes.size() && changes[last + 1].a_start - changes[last].a_end <= 2 * kContext) ++last;
    std::size_t lead = std::min(kContext, changes[first].a_start);
    std::size_t trail = std::min(kContext, a.size() - changes[last].a_end);
    std::size_t a_lo = changes[first].a_start - lead;
    std::size_t b_lo = changes[first].b_start - lead;
    std::size_t a_hi = changes[last].a_end + trail;
    std::size_t b_hi = changes[last].b_end + trail;
    out += "@@ -" + range_text(a_lo, a_hi - a_lo) + " +" + range_text(b_lo, b_hi - b_lo) + " @@\n";
    std::size_t ai = a_lo;
    for (std::size_t c = first; c <= last; ++c) {
      for (; ai < changes[c].a_start; ++ai) append_line(out, ' ', a[ai]);
      for (; ai < changes[c].a_end; ++ai) append_line(out, '-', a[ai]);
      for (std::size_t bi = changes[c].b_start; bi < changes[c].b_end; ++bi) append_line(out, '+', b[bi]);
    }
    for (; ai < a_hi; ++ai) append_line(out, ' ', a[ai]);
    first = last + 1;
  }
  return out;
}

}  // namespace korvel
