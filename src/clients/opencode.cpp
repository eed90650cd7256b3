// OpenCode: Korvel as a provider in opencode.json, whose options name the key as
// "{file:<path>}": a key file of ours in OpenCode's data folder, read by OpenCode 1 and 2 alike,
// so the config people keep in dotfiles repositories never holds it. OpenCode 2 never reads
// auth.json (where earlier connects put the key), keeps keys in its database instead and runs a
// service that keeps the settings it loaded: opencode_service.hpp reaches both.
#include "base/constants.hpp"
#include "base/text.hpp"
#include "clients/client.hpp"
#include "clients/file_plans.hpp"
#include "clients/opencode_service.hpp"
#include "clients/terminal_clients.hpp"
#include "clients/tool_files.hpp"
#include "formats/json_lookup.hpp"
#include "formats/jsonc_edit.hpp"
#include "formats/lenient_json.hpp"
#include "platform/environment.hpp"
#include "platform/files.hpp"

namespace korvel {

extern const Client kOpenCodeClient;

namespace {

constexpr std::string_view kId = "opencode";
constexpr std::string_view kConfig = "config";
constexpr std::string_view kAuth = "auth";
constexpr std::string_view kKey = "key";
constexpr std::string_view kProviderId = "korvel";

fs::path config_folder() { return config_home() / "opencode"; }

// opencode.json, or opencode.jsonc when only that one exists.
fs::path opencode_config_path() {
  const fs::path json_file = config_folder() / "opencode.json";
  const fs::path jsonc_file = config_folder() / "opencode.jsonc";
  if (!platform::path_exists(json_file) && platform::path_exists(jsonc_file)) return jsonc_file;
  return json_file;
}

fs::path data_folder() { return data_home() / "opencode"; }
fs::path opencode_auth_path() { return data_folder() / "auth.json"; }
fs::path opencode_key_path() { return data_folder() / "korvel.key"; }

// "{file:<path>}" with '/' between folders on every system. OpenCode puts the path into its raw
// JSON text and ends it at the first '}', so a path that JSON would escape cannot be named.
Result<std::string> file_reference(const fs::path& key_file) {
  const std::u8string generic = key_file.generic_u8string();
  const std::string path(generic.begin(), generic.end());
  for (unsigned char c : path) {
    if (c == '"' || c == '\\' || c == '}' || c < 0x20) {
      return std::unexpected(invalid("OpenCode cannot read its key from " + path_text(key_file) +
                                     ": the path holds a \", \\ or } character"));
    }
  }
  return "{file:" + path + "}";
}

// The file that options.apiKey names, as OpenCode finds it: "~/" is the home folder, and a
// relative path starts at the config's folder.
std::optional<fs::path> referenced_key_file(const json& config) {
  auto value = string_at(find_path(config, {"provider", kProviderId, "options", "apiKey"}));
  if (!value || !value->starts_with("{file:") || !value->ends_with('}')) return std::nullopt;
  const std::string named = value->substr(6, value->size() - 7);
  if (named.empty()) return std::nullopt;
  if (named.starts_with("~/")) return platform::home_dir() / utf8_path(named.substr(2));
  fs::path path = utf8_path(named);
  return path.is_absolute() ? path : opencode_config_path().parent_path() / path;
}

// A key file must hold a key: OpenCode refuses to start when it is missing, and sends an empty
// key when it is blank.
bool holds_a_key(const fs::path& file) {
  auto head = platform::read_file_head(file, 4096);
  return head && !is_blank(*head);
}

json provider(const std::string& model, const std::string& key_reference) {
  // OpenCode sends nothing for a provider without its models.
  json models = json::object();
  for (const auto& entry : models_with(model)) models[entry.slug] = json{{"name", entry.name}};
  return json{{"name", "Korvel"},
              {"npm", "@ai-sdk/openai-compatible"},
              {"options", json{{"baseURL", std::string(gateway_base_url())}, {"apiKey", key_reference}}},
              {"models", std::move(models)}};
}

Result<ConfigurePlan> plan_opencode(const ClientSettings& settings) {
  const fs::path config = opencode_config_path();
  const std::string config_label = path_text(config);
  const std::string auth_label = path_text(opencode_auth_path());
  auto reference = file_reference(opencode_key_path());
  if (!reference) return std::unexpected(reference.error());
  ConfigurePlan out{.plan = {.action = "configure", .tool = std::string(kId), .model = settings.model},
                    .detail = "OpenCode configured",
                    .config_path = config_label};
  out.plan.all_or_nothing = true;
  out.plan.files.push_back(plan_text_edit(
      kId, kOpenCodeClient.files[0],
      edits_in_order({set_member({"provider", kProviderId}, provider(settings.model, *reference), config_label),
                      set_member({"model"}, std::string(kProviderId) + "/" + settings.model,
                                 config_label)}),
      Holds::Settings));
  // Earlier connects put the key in auth.json, from which OpenCode 2 copies it into its database
  // once; it goes, so no file keeps a key that is not the one connected. A file that does not
  // parse holds nothing OpenCode could use either, and stays as it is.
  PlannedFile auth = plan_text_edit(
      kId, kOpenCodeClient.files[1],
      [&](std::string_view text) -> Result<std::string> {
        auto removed = jsonc_remove(text, {kProviderId}, auth_label);
        return removed ? std::move(*removed) : std::string(text);
      },
      Holds::Settings);
  if (!auth.error && !auth.before) auth.after.reset();
  out.plan.files.push_back(std::move(auth));
  out.plan.files.push_back(plan_text_edit(
      kId, kOpenCodeClient.files[2],
      [&](std::string_view) -> Result<std::string> { return settings.api_key + "\n"; }, Holds::Secret));
  return out;
}

std::vector<std::string> whole_key(std::string_view bytes) {
  std::string key = trim(bytes);
  if (key.empty()) return {};
  return {std::move(key)};
}

OpenCodeProgram installed_opencode() {
  return {.program = kOpenCodeClient.program,
          .folders = kOpenCodeClient.program_folders,
          .database = data_folder() / "opencode.db"};
}

// A connect's key is the one OpenCode 2 must send: no imported one may beat it.
std::vector<std::string> after_opencode_connect() {
  const OpenCodeProgram opencode = installed_opencode();
  if (!opencode2_has_run(opencode)) return {};
  auto notes = forget_korvel_credentials(opencode);
  for (auto& note : restart_opencode_service(opencode)) notes.push_back(std::move(note));
  return notes;
}

std::vector<std::string> before_opencode_restore() {
  const OpenCodeProgram opencode = installed_opencode();
  if (!opencode2_has_run(opencode)) return {};
  return forget_korvel_credentials(opencode);
}

std::vector<std::string> after_opencode_restore() {
  const OpenCodeProgram opencode = installed_opencode();
  if (!opencode2_has_run(opencode)) return {};
  return restart_opencode_service(opencode);
}

// OpenCode 2's run attaches to its background service, which keeps the settings it loaded; a
// private server reads the ones the connector wrote.
std::vector<std::string> opencode_check_arguments(const std::string& prompt) {
  auto ran = run_command(kOpenCodeClient.program, {"--version"}, 20, kOpenCodeClient.program_folders);
  const bool second = ran && !ran->signal && ran->exit_code == 0 &&
                      opencode_major_version(utf8_lossy(ran->out)).value_or(0) >= 2;
  if (second) return {"run", "--standalone", prompt};
  return {"run", prompt};
}

// OpenCode 1 stays on its own line: the current package installs a program of the same name.
bool opencode1(std::string_view version_output) {
  auto major = opencode_major_version(version_output);
  return major && *major < 2;
}

ClientState opencode_state() {
  ClientState state{.configured = false,
                    .config_path = path_text(opencode_config_path()),
                    .can_restore = has_pristine(kId, kConfig)};
  auto config = read_in_place_json(opencode_config_path());
  if (!config) return state;
  auto model = string_at(find_path(*config, {"model"}));
  const bool ours = string_equals(find_path(*config, {"provider", kProviderId, "options", "baseURL"}),
                                  gateway_base_url()) &&
                    model && model->starts_with("korvel/") && model->size() > 7;
  if (ours) {
    auto key_file = referenced_key_file(*config);
    state.configured = key_file && holds_a_key(*key_file);
  }
  read_provider_model(*config, state);
  return state;
}

}  // namespace

const Client kOpenCodeClient{
    .id = kId,
    .label = "OpenCode",
    .detail = "Installs OpenCode and adds Korvel as its provider; the key goes to a key file of "
              "its own in OpenCode's data folder.",
    .installer = Installer::Npm,
    .package = "@opencode/cli",
    // Its install script links the native binary; npm 12 skips scripts unless allowed.
    .npm_flags = {"--allow-scripts=@opencode/cli"},
    .program = "opencode",
    .program_folders = {kNpmAppDataFolder, kUserBinFolder, kNpmGlobalFolder},
    .files = {{.label = kConfig,
               .path = opencode_config_path,
               .owned = {{"provider", "korvel"}, {"model"}},
               .containers = {{"provider"}},
               .in_place = true},
              {.label = kAuth,
               .path = opencode_auth_path,
               .owned = {{"korvel"}},
               .in_place = true,
               .credentials = true,
               .secrets = {{kProviderId, "key"}}},
              {.label = kKey,
               .path = opencode_key_path,
               .kind = ContentKind::KeyText,
               .read_secrets = whole_key}},
    .plan_configure = plan_opencode,
    .state = opencode_state,
    .after_connect = after_opencode_connect,
    .before_restore = before_opencode_restore,
    .after_restore = after_opencode_restore,
    .leave_installed = opencode1,
    .check_arguments = opencode_check_arguments,
};

}  // namespace korvel
