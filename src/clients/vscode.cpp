/*
 * Locates VS Code's settings and extension folders, and asks its launcher which extensions are
 * installed. Ids are lowered both when stored and when looked up, so the set must come from
 * extension_ids.
 */
#include "clients/vscode.hpp"

#include "base/text.hpp"
#include "platform/environment.hpp"

namespace korvel {

namespace fs = std::filesystem;

fs::path vscode_settings_path() {
  fs::path base = platform::user_settings_dir();
  if (auto appdata = platform::env("APPDATA")) base = utf8_path(*appdata);
  return base / "Code" / "User" / "settings.json";
}

fs::path vscode_extensions_dir() { return platform::home_dir() / ".vscode" / "extensions"; }

std::set<std::string> extension_ids(std::string_view listing) {
  std::set<std::string> ids;
  std::string text = utf8_lossy(listing);
  std::size_t start = 0;
  while (start <= text.size()) {
    auto end = text.find('\n', start);
    std::string line =
        trim(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (!line.empty()) ids.insert(ascii_lower(line));
    // For "A.b\nC.d\n" the last pass starts at the text's end, finds an empty piece, skips it and
    // stops here.
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return ids;
}

std::set<std::string> installed_extensions() {
  auto ran = run_command(kVsCodeLauncher, {"--list-extensions"}, kListExtensionsSeconds, kVsCodeLauncherFolders);
  // Any failure looks the same as having no extensions.
  if (!ran || ran->signal || ran->exit_code != 0) return {};
  return extension_ids(ran->out);
}

bool has_extension(const std::set<std::string>& installed, std::string_view id) {
  return installed.contains(ascii_lower(id));
}

}  // namespace korvel
