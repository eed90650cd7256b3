#pragma once
// Unified diffs of client files for previews, in the form GNU `diff -u` prints.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace korvel {

// Larger files are not diffed: a preview of them would not be read anyway.
inline constexpr std::size_t kMaxDiffBytes = 1u << 20;

// Unified diff with three lines of context under the headers "--- <before_label>" and
// "+++ <after_label>"; an absent side (nullopt) is labelled "/dev/null". A line without a final
// line feed is followed by "\ No newline at end of file". Identical sides give "", and so do two
// absent ones; a file created or removed empty gives the two headers alone, so the change shows.
// nullopt when a side is not valid UTF-8 or is larger than kMaxDiffBytes.
[[nodiscard]] std::optional<std::string> unified_diff(const std::optional<std::string>& before,
                                                      const std::optional<std::string>& after,
                                                      std::string_view before_label,
                                                      std::string_view after_label);

}  // namespace korvel
