/*
 * Builds the per-user location of each client file from the home folder or environment variables,
 * without touching the disk, so a returned path may not exist.
 */
#include "tool_connector/client_paths.hpp"

#include "platform/environment.hpp"

namespace korvel {

namespace fs = std::filesystem;

fs::path claude_settings_path() { return platform::home_dir() / ".claude" / "settings.json"; }

fs::path kilo_config_path() { return platform::home_dir() / ".config" / "kilo" / "kilo.jsonc"; }

fs::path kilo_model_state_path() {
  return platform::home_dir() / ".local" / "state" / "kilo" / "model.json";
}

fs::path roo_import_path() { return platform::home_dir() / ".roo-code" / "korvel-import.json"; }

fs::path vscode_settings_path() {
  if (auto appdata = platform::env("APPDATA")) {
    return fs::path(*appdata) / "Code" / "User" / "settings.json";
  }
#ifdef __APPLE__
  return platform::home_dir() / "Library" / "Application Support" / "Code" / "User" /
         "settings.json";
#else
  fs::path config = platform::home_dir() / ".config";
  // A relative XDG_CONFIG_HOME is ignored, because it would depend on the current folder. With
  // "/cfg" the result is "/cfg/Code/User/settings.json".
  if (auto xdg = platform::env("XDG_CONFIG_HOME"); xdg && fs::path(*xdg).is_absolute()) {
    config = *xdg;
  }
  return config / "Code" / "User" / "settings.json";
#endif
}

}  // namespace korvel
