#pragma once
// Roo Code: an import profile file and the VS Code user setting that makes Roo Code import it,
// plus a ripgrep copy where Roo Code looks for it on Windows.
#include <filesystem>
#include <string_view>

namespace korvel {

// .roo-code/korvel-import.json in the home folder.
[[nodiscard]] std::filesystem::path roo_import_path();
[[nodiscard]] bool roo_configured();
// Paths compared component by component; either slash separates, letter case counts.
[[nodiscard]] bool same_path_text(std::string_view a, std::string_view b);

}  // namespace korvel
