#include "clients/codex/codex.hpp"

#include <vector>

#include "base/constants.hpp"
#include "base/text.hpp"
#include "clients/codex/codex_paths.hpp"
#include "clients/codex/config_block.hpp"
#include "clients/codex/model_catalog.hpp"
#include "store/data_files.hpp"
#include "store/preferences.hpp"
#include "store/write_lock.hpp"

namespace korvel {

ReversibleFile codex_config_file() { return ReversibleFile(codex_config_path(), codex_config_policy()); }

bool has_codex_pristine() { return codex_config_file().has_first_state(); }

std::string mask_api_key(std::string_view key) {
  std::vector<std::size_t> starts;  // byte offset of each character
  for (std::size_t pos = 0; pos < key.size();) {
    starts.push_back(pos);
    if (!decode_utf8(key, pos)) ++pos;
  }
  if (starts.size() < 12) return "****";
  return std::string(key.substr(0, starts[4])) + "\xE2\x80\xA6" +
         std::string(key.substr(starts[starts.size() - 4]));
}

Result<CodexSettings> validate_codex_settings(std::string_view base_url, std::string_view model,
                                              std::string_view api_key) {
  CodexSettings settings;
  settings.api_key = trim(api_key);
  if (settings.api_key.empty()) return std::unexpected(invalid("Korvel API key is required"));
  if (has_control_character(settings.api_key)) {
    return std::unexpected(invalid("Korvel API key contains a control character"));
  }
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
  const ReversibleFile config = codex_config_file();
  auto existing = read_codex_config();
  if (!existing) return std::unexpected(existing.error());
  auto settings = validate_codex_settings(base_url, model, api_key);
  if (!settings) return std::unexpected(settings.error());
  // A merge that would break a file TOML could read is refused before anything is kept or
  // written, and before the lock (which would create the data folder).
  auto merge = [&]() -> Result<std::string> {
    std::string merged =
        merge_codex_config(*existing, codex_model_block(settings->model, codex_catalog_path()),
                           codex_provider_block(settings->base_url, settings->api_key));
    if (auto checked = check_codex_merge(*existing, merged); !checked) {
      return std::unexpected(checked.error());
    }
    return merged;
  };
  if (auto merged = merge(); !merged) return std::unexpected(merged.error());
  auto lock = WriteLock::acquire();
  if (!lock) return std::unexpected(lock.error());
  // Again under the lock: another process may have changed the file meanwhile.
  existing = read_codex_config();
  if (!existing) return std::unexpected(existing.error());
  auto merged = merge();
  if (!merged) return std::unexpected(merged.error());

  // A file that already holds a Korvel block is no longer the user's own first state.
  if (!has_codex_block(*existing)) {
    if (auto kept = config.keep_first_state(); !kept) return std::unexpected(kept.error());
  }
  auto backup = config.take_backup();
  if (!backup) return std::unexpected(backup.error());

  if (auto catalog = write_codex_catalog(settings->model); !catalog) {
    return std::unexpected(catalog.error());
  }
  (void)refresh_models_cache(settings->model);
  (void)store_api_key(settings->api_key);
  (void)set_korvel_model(settings->model);
  (void)write_text_atomic(connected_flag_path(), "connected");

  if (auto written = config.replace(*merged, Holds::Secret); !written) {
    return std::unexpected(written.error());
  }
  return CodexConnectResult{.ok = true,
                            .config_path = path_text(config.path()),
                            .backup_path = path_text(*backup),
                            .catalog_path = path_text(codex_catalog_path()),
                            .model = settings->model};
}

Result<std::string> codex_preview(std::string_view base_url, std::string_view model,
                                  std::string_view api_key) {
  auto settings = validate_codex_settings(base_url, model, api_key);
  if (!settings) return std::unexpected(settings.error());
  return "Codex config preview\nTarget: " + path_text(codex_config_path()) +
         "\nBackup folder: " + path_text(codex_backup_dir()) + "\n\n" +
         codex_model_block(settings->model, codex_catalog_path()) + "\n\n" +
         codex_provider_block(settings->base_url, mask_api_key(settings->api_key)) + "\n";
}

Result<std::optional<std::string>> codex_disconnect() {
  // Without a data folder there is nothing of ours to put back; only the key is forgotten.
  std::optional<WriteLock> lock;
  if (path_exists(data_dir())) {
    auto held = WriteLock::acquire();
    if (!held) return std::unexpected(held.error());
    lock.emplace(std::move(*held));
  }
  const fs::path flag = connected_flag_path();
  bool keep_key = false;
  if (path_exists(flag)) keep_key = !remove_file(flag).has_value();
  if (!keep_key) forget_api_key();

  auto restored = codex_config_file().restore();
  if (!restored) return std::unexpected(restored.error());
  if (!*restored) return std::optional<std::string>();
  (void)ReversibleFile(codex_models_cache_path(), models_cache_policy()).restore();
  return std::optional<std::string>(path_text(**restored));
}

CodexStatus codex_get_status() {
  CodexStatus status;
  status.config_path = path_text(codex_config_path());
  status.can_restore = has_codex_pristine();
  auto text = read_text_file(codex_config_path());
  if (!text) return status;
  status.connected = has_codex_block(*text);
  if (!status.connected) return status;

  auto block = read_codex_block_settings(*text);
  status.model = std::move(block.model);
  status.base_url = std::move(block.base_url);
  return status;
}

}  // namespace korvel
