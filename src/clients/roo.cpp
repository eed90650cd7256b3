// Roo Code: an import profile of our own plus the VS Code setting that makes Roo Code read it,
// after making sure VS Code's ripgrep sits where Roo Code looks for it.
#include "clients/roo.hpp"

#include <set>

#include "base/constants.hpp"
#include "base/text.hpp"
#include "clients/client.hpp"
#include "formats/json_lookup.hpp"
#include "formats/jsonc_edit.hpp"
#include "formats/lenient_json.hpp"
#include "clients/file_plans.hpp"
#include "clients/tool_files.hpp"
#include "clients/vscode.hpp"
#include "platform/environment.hpp"
#include "store/files.hpp"

namespace korvel {

extern const Client kRooClient;

namespace {

constexpr std::string_view kId = "roo";
constexpr std::string_view kImport = "import";
constexpr std::string_view kVsCodeSettings = "vscode-settings";
// One member name that contains a dot, not a path of two members; it is passed as a single path
// element wherever it is looked up or set.
constexpr std::string_view kSettingKey = "roo-cline.autoImportSettingsPath";

const fs::path kRipgrepTarget = fs::path("node_modules.asar.unpacked") / "@vscode" / "ripgrep" /
                                "bin" / "rg.exe";
// Tried in this order below the same application folder that gets the target.
const fs::path kRipgrepSources[] = {
    fs::path("node_modules.asar.unpacked") / "@vscode" / "ripgrep-universal" / "bin" /
        "win32-x64" / "rg.exe",
    fs::path("node_modules") / "@vscode" / "ripgrep-universal" / "bin" / "win32-x64" / "rg.exe",
};

// rg.exe for every VS Code application folder that lacks it: one copy entry each.
std::vector<PlannedFile> plan_ripgrep() {
  // Without LOCALAPPDATA the list stays empty and configure goes on with the other files.
  std::vector<PlannedFile> copies;
  auto local = platform::env("LOCALAPPDATA");
  if (!local) return copies;
  fs::path root = utf8_path(*local) / "Programs" / "Microsoft VS Code";

  // fs::path's ordering compares component by component; the set also drops duplicates.
  std::set<fs::path> app_folders{root / "resources" / "app"};
  std::error_code ec;
  // When the root cannot be opened, ec is set and the loop does not run; the folder directly under
  // the root is still looked at. An error midway ends the loop and keeps the folders found so far.
  fs::directory_iterator entries(root, ec);
  for (; !ec && entries != fs::directory_iterator(); entries.increment(ec)) {
    std::error_code type_ec;
    // Does not follow links, so a link to a folder is not taken for an application folder.
    auto status = entries->symlink_status(type_ec);
    if (!type_ec && fs::is_directory(status)) {
      app_folders.insert(entries->path() / "resources" / "app");
    }
  }

  for (const auto& app : app_folders) {
    fs::path target = app / kRipgrepTarget;
    if (entry_exists(target)) continue;
    for (const auto& relative : kRipgrepSources) {
      fs::path source = app / relative;
      std::error_code source_ec;
      if (!fs::is_regular_file(source, source_ec)) continue;
      PlannedFile copy{.path = target, .mode = ApplyMode::CopyIn, .kind = ContentKind::Binary,
                       .copy_from = source};
      // The first source that is a regular file decides. If it cannot be read, the entry stays in
      // the plan with its error, and the second source is not tried.
      auto bytes = read_file_bytes(source);
      if (bytes) {
        copy.after = std::move(*bytes);
      } else {
        copy.error = bytes.error();
      }
      copies.push_back(std::move(copy));
      break;
    }
  }
  return copies;
}

// The name "Korvel" stands twice, as the current profile and as its key in apiConfigs. Both must
// agree with each other and with what profile_points_at_gateway looks up, or a fresh configure
// would be reported as not configured.
json import_document(const std::string& key, const std::string& model) {
  json profile = {{"apiProvider", "openai"},
                  {"openAiBaseUrl", std::string(gateway_base_url())},
                  {"openAiApiKey", key},
                  {"openAiModelId", model}};
  return json{{"providerProfiles",
               json{{"currentApiConfigName", "Korvel"}, {"apiConfigs", json{{"Korvel", profile}}}}},
              {"globalSettings", json::object()}};
}

// Plans the ripgrep copies first, then the import file, then the setting that names it. The
// client's files are taken by position, so files[0] must stay the import file and files[1] VS
// Code's settings.
Result<ConfigurePlan> plan_roo(const ClientSettings& settings) {
  const fs::path import_path = roo_import_path();
  ConfigurePlan out{.plan = {.action = "configure", .tool = std::string(kId), .model = settings.model},
                    .detail = "Roo Code configured",
                    .detail_after_copies = "Roo Code configured; VS Code ripgrep compatibility installed",
                    .config_path = path_text(import_path)};
  // Replaces the whole list, so it has to come before the entries appended below.
  out.plan.files = plan_ripgrep();
  out.plan.files.push_back(plan_json_document(
      kId, kRooClient.files[0], import_document(settings.api_key, settings.model), Holds::Secret));
  // VS Code's settings keep the user's comments and layout: only our member changes.
  auto name_import_file = [import_path](std::string_view vscode) {
    return jsonc_set(vscode, {kSettingKey}, path_text(import_path),
                     path_text(vscode_settings_path()));
  };
  // The import file is written even when the settings cannot be: it stays restorable.
  out.plan.files.push_back(
      plan_text_edit(kId, kRooClient.files[1], name_import_file, Holds::Settings));
  return out;
}

// Splits at either separator and drops empty parts, so "C:\Users//me\" and "C:/Users/me" both give
// "C:", "Users", "me". A leading separator is kept as a "/" part, which keeps "/a" apart from "a".
std::vector<std::string> path_components(std::string_view text) {
  std::vector<std::string> parts;
  if (!text.empty() && (text.front() == '/' || text.front() == '\\')) parts.emplace_back("/");
  std::string current;
  for (char c : text) {
    if (c == '/' || c == '\\') {
      if (!current.empty()) parts.push_back(std::move(current));
      // A moved-from string has an unspecified value; clearing it makes the next part start empty.
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) parts.push_back(std::move(current));
  return parts;
}

}  // namespace

// The one source of this path: the client's file entry, the value written to VS Code's setting and
// the status checks all take it from here.
fs::path roo_import_path() { return platform::home_dir() / ".roo-code" / "korvel-import.json"; }

// Compares text alone: letter case counts, and "." or ".." parts are not resolved.
bool same_path_text(std::string_view a, std::string_view b) {
  return path_components(a) == path_components(b);
}

namespace {

// VS Code's settings name our import file, and it is there.
bool vscode_imports_our_file() {
  auto settings = read_lenient_json(vscode_settings_path(), Bom::Skip);
  if (!settings) return false;
  const json* setting = find_path(*settings, {kSettingKey});
  if (!setting || !setting->is_string()) return false;
  const auto& named = setting->get_ref<const std::string&>();
  // Separators may differ from the way configure wrote the path, as after a user's own edit.
  // Existence is checked on the path as the setting spells it.
  return same_path_text(named, path_text(roo_import_path())) && path_exists(named);
}

// The Korvel profile must be there and also be the current one. A blank key or model fails the
// test, but which model is named does not matter.
bool profile_points_at_gateway(const json& import) {
  const json* profile = find_path(import, {"providerProfiles", "apiConfigs", "Korvel"});
  if (!profile) return false;
  return string_equals(find_path(import, {"providerProfiles", "currentApiConfigName"}), "Korvel") &&
         string_equals(find_path(*profile, {"apiProvider"}), "openai") &&
         string_equals(find_path(*profile, {"openAiBaseUrl"}), gateway_base_url()) &&
         non_blank_string(find_path(*profile, {"openAiApiKey"})) &&
         non_blank_string(find_path(*profile, {"openAiModelId"}));
}

ClientState roo_state() {
  // A configure that stopped after the import file was written can still be undone.
  ClientState state{.configured = false,
                    .config_path = path_text(roo_import_path()),
                    .can_restore = has_pristine(kId, kImport) || has_pristine(kId, kVsCodeSettings)};
  auto import = read_lenient_json(roo_import_path());
  if (!import) return state;
  // Needs both halves: the setting that names the file and a usable profile inside it. The model
  // and address below are filled in even when this is false, and may come from a profile other
  // than Korvel.
  state.configured = vscode_imports_our_file() && profile_points_at_gateway(*import);
  // The profile the import makes current.
  if (auto name = string_at(find_path(*import, {"providerProfiles", "currentApiConfigName"}))) {
    if (const json* profile = find_path(*import, {"providerProfiles", "apiConfigs", *name})) {
      state.model = string_at(find_path(*profile, {"openAiModelId"}));
      state.base_url = string_at(find_path(*profile, {"openAiBaseUrl"}));
    }
  }
  return state;
}

}  // namespace

// Gives the same answer as roo_state's configured without looking up pristine copies; the import
// file is read just when VS Code's setting names it.
bool roo_configured() {
  if (!vscode_imports_our_file()) return false;
  auto import = read_lenient_json(roo_import_path());
  return import && profile_points_at_gateway(*import);
}

// The secret's path must follow the layout import_document writes, including the profile name. In
// the shared settings file a single member is owned, the one plan_roo sets.
const Client kRooClient{
    .id = kId,
    .label = "Roo Code",
    .detail = "Auto-import profile without replacing VS Code settings.",
    .installer = Installer::VsCodeExtension,
    .package = "RooVeterinaryInc.roo-cline",
    .files = {{.label = kImport,
               .path = roo_import_path,
               .owned = {{"providerProfiles"}, {"globalSettings"}},
               .secrets = {{"providerProfiles", "apiConfigs", "Korvel", "openAiApiKey"}}},
              // Every extension and the user write VS Code's settings.json.
              {.label = kVsCodeSettings,
               .path = vscode_settings_path,
               .shared = true,
               .owned = {{kSettingKey}},
               .in_place = true}},
    .plan_configure = plan_roo,
    .state = roo_state,
};

}  // namespace korvel
