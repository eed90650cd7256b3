/*
 * Connects Codex by merging marked blocks into its config.toml, and undoes that by putting back
 * the state kept from before the first connect. That first state is either a copy of the config or
 * an empty marker saying there was none. Connect also makes a timestamped backup on each run,
 * which disconnect does not read. Both hold the data write lock throughout, while preview and
 * status only read and take no lock.
 */
#include "codex_connector/codex.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "app/constants.hpp"
#include "app/data_lock.hpp"
#include "app/files.hpp"
#include "app/preferences.hpp"
#include "app/text.hpp"
#include "codex_connector/codex_paths.hpp"
#include "codex_connector/config_block.hpp"
#include "codex_connector/model_catalog.hpp"

namespace korvel {

namespace fs = std::filesystem;

fs::path codex_pristine_path() { return codex_backup_dir() / "config.toml.tolvarine-pristine.toml"; }
// Stands for "no config existed", which tells codex_disconnect to delete the file instead of
// rewriting it.
fs::path codex_pristine_marker_path() {
  return codex_backup_dir() / "config.toml.tolvarine-pristine.missing";
}

bool has_codex_pristine() {
  return path_exists(codex_pristine_path()) || path_exists(codex_pristine_marker_path());
}

std::string codex_timestamp() {
  using namespace std::chrono;
  // 1234 ms after the epoch gives 1 second and remainder 234, so the text is
  // "19700101-000001-234".
  auto since_epoch = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  if (since_epoch < 0) since_epoch = 0;
  std::time_t seconds = static_cast<std::time_t>(since_epoch / 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[64];
  std::snprintf(text, sizeof text, "%04d%02d%02d-%02d%02d%02d-%03d", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<int>(since_epoch % 1000));
  return text;
}

std::string mask_api_key(std::string_view key) {
  std::vector<std::size_t> starts;  // byte offset of each character
  for (std::size_t pos = 0; pos < key.size();) {
    starts.push_back(pos);
    // An undecodable byte counts as one character, so the loop always advances.
    if (!decode_utf8(key, pos)) ++pos;
  }
  // With 12 characters as the minimum, at least four stay hidden: "abcdefghijkl" shows as
  // "abcd…ijkl".
  if (starts.size() < 12) return "****";
  return std::string(key.substr(0, starts[4])) + "\xE2\x80\xA6" +
         std::string(key.substr(starts[starts.size() - 4]));
}

Result<CodexSettings> validate_codex_settings(std::string_view base_url, std::string_view model,
                                              std::string_view api_key) {
  CodexSettings settings;
  settings.api_key = trim(api_key);
  if (settings.api_key.empty()) return std::unexpected(invalid("Korvel API key is required"));
  std::string_view url = base_url;
  while (url.ends_with('/')) url.remove_suffix(1);
  settings.base_url = url.empty() ? std::string(kLoopbackBaseUrl) : std::string(url);
  settings.model = trim(model);
  if (settings.model.empty()) settings.model = std::string(kDefaultModel);
  return settings;
}

namespace {

// The config's text, or "" when there is none. A file that exists but is not UTF-8 text is an
// error: its content could be kept nowhere, so it must not be replaced.
Result<std::string> read_codex_config() {
  auto text = read_text_file(codex_config_path());
  if (!text && text.error().kind == ErrorKind::NotFound) return std::string();
  return text;
}

}  // namespace

Result<CodexConnectResult> codex_connect(std::string_view base_url, std::string_view model,
                                         std::string_view api_key) {
  std::lock_guard lock(data_write_lock());
  const fs::path config = codex_config_path();
  auto existing = read_codex_config();
  if (!existing) return std::unexpected(existing.error());
  // Both the config read and this check come before the first write, so bad input or an unreadable
  // config changes nothing on disk.
  auto settings = validate_codex_settings(base_url, model, api_key);
  if (!settings) return std::unexpected(settings.error());

  bool config_exists = path_exists(config);
  // Text that already holds our block is not a first state, and an earlier kept one must not be
  // overwritten; either case skips this step on later connects.
  if (!has_codex_pristine() && !has_codex_block(*existing)) {
    if (auto made = create_dirs(codex_backup_dir()); !made) return std::unexpected(made.error());
    auto kept = config_exists ? write_text_atomic(codex_pristine_path(), *existing)
                              : write_text_atomic(codex_pristine_marker_path(), "");
    if (!kept) return std::unexpected(kept.error());
  }

  // Needed here too, because the branch above is skipped once a first state exists.
  if (auto made = create_dirs(codex_backup_dir()); !made) return std::unexpected(made.error());
  std::string current;
  if (config_exists) {
    auto again = read_text_file(config);
    if (!again) return std::unexpected(again.error());
    current = std::move(*again);
  }
  // A config that does not exist still leaves an empty backup, with the extension "missing".
  auto backup = write_unique_file(codex_backup_dir(),
                                  "config.toml.tolvarine-backup-" + codex_timestamp(),
                                  config_exists ? "toml" : "missing", current);
  if (!backup) return std::unexpected(backup.error());

  // A failure here returns before config.toml is touched.
  if (auto catalog = write_codex_catalog(settings->model); !catalog) {
    return std::unexpected(catalog.error());
  }
  (void)refresh_models_cache(settings->model);
  (void)store_api_key(settings->api_key);
  (void)write_text_atomic(data_dir() / "last-model.txt", settings->model);
  (void)write_text_atomic(connected_flag_path(), "connected");

  std::string merged = merge_codex_config(*existing, codex_model_block(settings->model),
                                          codex_provider_block(settings->base_url, settings->api_key));
  if (auto written = write_text_atomic(config, merged); !written) {
    return std::unexpected(written.error());
  }
  return CodexConnectResult{true, path_text(config), path_text(*backup),
                            path_text(codex_catalog_path()), settings->model};
}

// Uses the same validation and block builders as codex_connect, so the defaults match, but masks
// the key and writes nothing.
Result<std::string> codex_preview(std::string_view base_url, std::string_view model,
                                  std::string_view api_key) {
  auto settings = validate_codex_settings(base_url, model, api_key);
  if (!settings) return std::unexpected(settings.error());
  return "Codex config preview\nTarget: " + path_text(codex_config_path()) +
         "\nBackup folder: " + path_text(codex_backup_dir()) + "\n\n" +
         codex_model_block(settings->model) + "\n\n" +
         codex_provider_block(settings->base_url, mask_api_key(settings->api_key)) + "\n";
}

Result<std::optional<std::string>> codex_disconnect() {
  std::lock_guard lock(data_write_lock());
  const fs::path flag = connected_flag_path();
  bool keep_key = false;
  // The key is kept only when the flag exists and cannot be removed. With no flag at all, it is
  // forgotten.
  if (path_exists(flag)) keep_key = !remove_file(flag).has_value();
  if (!keep_key) forget_api_key();

  const fs::path config = codex_config_path();
  // The marker is checked before the copy. A config that is already gone counts as restored.
  if (path_exists(codex_pristine_marker_path())) {
    if (entry_exists(config)) {
      if (auto removed = remove_file(config); !removed) return std::unexpected(removed.error());
    }
    return std::optional<std::string>(path_text(codex_pristine_marker_path()));
  }
  if (path_exists(codex_pristine_path())) {
    auto text = read_text_file(codex_pristine_path());
    if (!text) return std::unexpected(text.error());
    // Replaces the whole file, not just the marked blocks.
    if (auto written = write_text_atomic(config, *text); !written) {
      return std::unexpected(written.error());
    }
    // Restoring the models cache is optional: without a readable kept copy it is skipped, and a
    // failed write does not fail the disconnect.
    if (auto cache = read_text_file(models_cache_pristine_path())) {
      (void)write_text_atomic(codex_models_cache_path(), *cache);
    }
    return std::optional<std::string>(path_text(codex_pristine_path()));
  }
  // No first state was kept, so the config stays as it is and the call still succeeds.
  return std::optional<std::string>();
}

CodexStatus codex_get_status() {
  CodexStatus status;
  status.config_path = path_text(codex_config_path());
  status.can_restore = has_codex_pristine();
  auto text = read_text_file(codex_config_path());
  // An unreadable or absent config reports as not connected, with the path and can_restore already
  // filled in.
  if (!text) return status;
  status.connected = has_codex_block(*text);
  if (!status.connected) return status;

  auto unquote = [](std::string_view value) {
    while (value.starts_with('"')) value.remove_prefix(1);
    while (value.ends_with('"')) value.remove_suffix(1);
    return std::string(value);
  };
  // The offsets 8 and 11 are the lengths of "model = " and "base_url = ", so only that exact
  // spacing matches. A later match replaces an earlier one.
  for (const auto& line : split_config_lines(*text)) {
    std::string t = trim(line);
    if (t.starts_with("model = ")) status.model = unquote(std::string_view(t).substr(8));
    if (t.starts_with("base_url = ")) status.base_url = unquote(std::string_view(t).substr(11));
  }
  return status;
}

}  // namespace korvel
