#include <windows.h>
#include <shlobj.h>

#include "platform/environment.hpp"
#include "platform/wide_win.hpp"

namespace korvel::platform {

std::optional<std::string> env(const char* name) {
  const std::wstring wide_name = widen(name);
  auto value = filled_by([&](wchar_t* buffer, DWORD size) {
    ::SetLastError(ERROR_SUCCESS);
    return ::GetEnvironmentVariableW(wide_name.c_str(), buffer, size);
  });
  if (value) return narrow(*value);
  // Zero is both "unset" and "set to the empty text"; the last error tells them apart.
  if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
  return std::string();
}

// USERPROFILE names the profile folder on every Windows; a test moves it by setting it. The
// known folder answers when the variable is missing or empty.
std::filesystem::path home_dir() {
  if (auto profile = env("USERPROFILE"); profile && !profile->empty()) {
    return std::filesystem::path(widen(*profile));
  }
  PWSTR folder = nullptr;
  std::filesystem::path home;
  if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_Profile, KF_FLAG_DEFAULT, nullptr, &folder)) && folder) {
    home = folder;
  }
  ::CoTaskMemFree(folder);
  return home.empty() ? std::filesystem::path(".") : home;
}

long process_id() { return static_cast<long>(::GetCurrentProcessId()); }

// Roaming application data of the profile, for when APPDATA does not say.
std::filesystem::path user_settings_dir() { return home_dir() / "AppData" / "Roaming"; }

std::string profile_line(std::string_view name, std::string_view value) {
  std::string line = "$env:";
  line.append(name).append(" = \"").append(value).append("\"");
  return line;
}

}  // namespace korvel::platform
