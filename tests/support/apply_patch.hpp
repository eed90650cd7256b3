#pragma once
// Applies a unified diff as unified_diff prints it, strictly, so table tests can check that a
// diff turns the before text into exactly the after text.
#include <optional>
#include <string>
#include <string_view>

namespace korvel::testing {

// The after text; nullopt when the diff removes the file ("+++ /dev/null"). An empty diff leaves
// `before` as it is. Context or removed lines that differ from `before`, counts that disagree with
// a hunk header, a "--- /dev/null" side that does not match an absent `before` or any other
// malformed line throw std::runtime_error, so a wrong diff never passes for a removed file.
[[nodiscard]] std::optional<std::string> apply_unified_diff(const std::optional<std::string>& before,
                                                            std::string_view diff);

}  // namespace korvel::testing
