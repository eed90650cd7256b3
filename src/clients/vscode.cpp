#include "clients/vscode.hpp"

#include "base/text.hpp"
#include "platform/environment.hpp"

namespace korvel {

namespace fs = std::filesystem;

namespace {

std::string ascii_lower(std::string text) {
  for (auto& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

fs::path vscode_settings_path() {
  fs::path base = platform::user_settings_dir();
  if (auto appdata = platform::env("APPDATA")) base = utf8_path(*appdata);
  return base / "Code" / "User" / "settings.json";
}

std::set<std::string> installed_extensions() {
  std::set<std::string> ids;
  auto ran = run_command(kVsCodeLauncher, {"--list-extensions"}, 30, kVsCodeLauncherFolders);
  if (!ran || ran->signal || ran->exit_code != 0) return ids;
  std::string text = utf8_lossy(ran->out);
  std::size_t start = 0;
  while (start <= text.size()) {
    auto end = text.find('\n', start);
    std::string line =
        trim(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (!line.empty()) ids.insert(ascii_lower(std::move(line)));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return ids;
}

bool has_extension(const std::set<std::string>& installed, std::string_view id) {
  return installed.contains(ascii_lower(std::string(id)));
}

}  // namespace korvel
