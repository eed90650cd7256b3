#pragma once
// The clients' files as the reversible-edit engine keeps them: per tool id and file label,
// under tool-backups/<tool>/.
#include <string_view>

namespace korvel {

// A first state of the tool's file of that label is kept.
[[nodiscard]] bool has_pristine(std::string_view tool, std::string_view label);

}  // namespace korvel
