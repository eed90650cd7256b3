// Roo Code: an import profile of our own plus the VS Code setting that makes Roo Code read it,
// after making sure VS Code's ripgrep sits where Roo Code looks for it.
#include <set>

#include "app/constants.hpp"
#include "app/files.hpp"
#include "app/text.hpp"
#include "platform/environment.hpp"
#include "tool_connector/backups.hpp"
#include "tool_connector/client_paths.hpp"
#include "tool_connector/configure.hpp"
#include "tool_connector/lenient_json.hpp"

namespace korvel {

namespace {

// Paths relative to a VS Code application folder. The target is where a copy is put; the sources
// are tried in order and the first one that is a regular file is used.
const fs::path kRipgrepTarget = fs::path("node_modules.asar.unpacked") / "@vscode" / "ripgrep" /
                                "bin" / "rg.exe";
const fs::path kRipgrepSources[] = {
    fs::path("node_modules.asar.unpacked") / "@vscode" / "ripgrep-universal" / "bin" /
        "win32-x64" / "rg.exe",
    fs::path("node_modules") / "@vscode" / "ripgrep-universal" / "bin" / "win32-x64" / "rg.exe",
};

// Copies rg.exe into every VS Code application folder that lacks it. True when a copy was made.
Result<bool> ensure_ripgrep() {
  // Without LOCALAPPDATA there is no per-user Windows install to look in, so this is reported as
  // "nothing copied" and the configuration goes on.
  auto local = platform::env("LOCALAPPDATA");
  if (!local) return false;
  fs::path root = fs::path(*local) / "Programs" / "Microsoft VS Code";

  // fs::path's ordering compares component by component; the set also drops duplicates.
  std::set<fs::path> app_folders{root / "resources" / "app"};
  std::error_code ec;
  // If the root can't be opened, ec is set and the loop is skipped, leaving only the fixed folder
  // in the set. The error_code forms keep a missing VS Code from throwing.
  fs::directory_iterator entries(root, ec);
  for (; !ec && entries != fs::directory_iterator(); entries.increment(ec)) {
    std::error_code type_ec;
    // symlink_status does not follow links, so only real subfolders are added and a link to a
    // folder is passed over.
    auto status = entries->symlink_status(type_ec);
    if (!type_ec && fs::is_directory(status)) {
      app_folders.insert(entries->path() / "resources" / "app");
    }
  }

  bool copied = false;
  for (const auto& app : app_folders) {
    fs::path target = app / kRipgrepTarget;
    // An rg.exe already in place is kept, which also makes repeated runs cheap.
    if (entry_exists(target)) continue;
    for (const auto& relative : kRipgrepSources) {
      fs::path source = app / relative;
      std::error_code source_ec;
      // A folder with neither source is skipped without an error, as is the fixed folder when VS
      // Code is not installed.
      if (!fs::is_regular_file(source, source_ec)) continue;
      if (auto made = create_dirs(target.parent_path(), 0755); !made) {
        return std::unexpected(made.error());
      }
      std::error_code copy_ec;
      // Without an overwrite option, copy_file fails if the target has appeared since the check
      // above, rather than replacing it.
      fs::copy_file(source, target, copy_ec);
      if (copy_ec) return std::unexpected(os_error(copy_ec));
      copied = true;
      break;
    }
  }
  return copied;
}

// The profile's key under apiConfigs must match currentApiConfigName, as that name selects it.
// globalSettings is present but empty, so no global setting is given a value.
json import_document(const std::string& key, const std::string& model) {
  json profile = {{"apiProvider", "openai"},
                  {"openAiBaseUrl", std::string(gateway_base_url())},
                  {"openAiApiKey", key},
                  {"openAiModelId", model}};
  return json{{"providerProfiles",
               json{{"currentApiConfigName", "Korvel"}, {"apiConfigs", json{{"Korvel", profile}}}}},
              {"globalSettings", json::object()}};
}

}  // namespace

// The import profile is written before the VS Code setting that names it, so the setting never
// points to a file that was not yet written. If a later step fails, the earlier files stay written
// and can be restored.
Result<ToolActionResult> configure_roo(const std::string& key, const std::string& model) {
  auto copied = ensure_ripgrep();
  if (!copied) return std::unexpected(copied.error());

  fs::path import_path = roo_import_path();
  // The profile is built from nothing and replaces any earlier one, while the VS Code settings
  // below are read and merged because they hold the user's other options.
  auto backup = write_json_guarded("roo", "import", import_path, import_document(key, model));
  if (!backup) return std::unexpected(backup.error());

  fs::path settings_path = vscode_settings_path();
  auto settings = read_lenient_json(settings_path);
  if (!settings) return std::unexpected(settings.error());
  // Indexing an array or string root with a text key would throw, so other roots are refused here.
  if (!settings->is_object()) return std::unexpected(invalid("Config root must be a JSON object"));
  (*settings)["roo-cline.autoImportSettingsPath"] = path_text(import_path);
  if (auto written = write_json_guarded("roo", "vscode-settings", settings_path, *settings);
      !written) {
    return std::unexpected(written.error());
  }
  return tool_action_ok("roo",
                        *copied ? "Roo Code configured; VS Code ripgrep compatibility installed"
                                : "Roo Code configured",
                        import_path, *backup);
}

}  // namespace korvel
