/*
 * Builds the plans that connect Codex to the gateway, disconnect it, or follow a restored config,
 * and reports its status. Each plan pairs files with their content before and after; the functions
 * here only read, and the writing is left to the plan's files and its before_writes and
 * after_writes hooks. The marked block in config.toml decides whether Codex counts as connected,
 * while a separate flag file drives the watchdog, so connect, disconnect and restore each have to
 * bring both into line. The model cache travels along as a best-effort companion of config.toml.
 */
#include "clients/codex/codex.hpp"

#include <algorithm>
#include <vector>

#include "base/api_key.hpp"
#include "base/constants.hpp"
#include "base/text.hpp"
#include "clients/codex/codex_paths.hpp"
#include "clients/codex/config_block.hpp"
#include "clients/codex/model_catalog.hpp"
#include "clients/file_plans.hpp"
#include "formats/secret_mask.hpp"
#include "store/data_files.hpp"
#include "store/preferences.hpp"
#include "store/write_lock.hpp"

namespace korvel {

ReversibleFile codex_config_file() { return ReversibleFile(codex_config_path(), codex_config_policy()); }

bool has_codex_pristine() { return codex_config_file().has_first_state(); }

// An empty key gets the same "****" as a short one, so the display does not tell them apart.
std::string mask_api_key(std::string_view key) { return key.empty() ? "****" : mask_secret(key); }

// The key is checked first and its error ends the call, so a bad key is reported whatever the URL
// holds.
Result<CodexSettings> validate_codex_settings(std::string_view base_url, std::string_view model,
                                              std::string_view api_key) {
  auto key = read_api_key(api_key);
  if (!key) return std::unexpected(key.error());
  CodexSettings settings;
  settings.api_key = std::move(*key);
  std::string_view url = base_url;
  while (url.ends_with('/')) url.remove_suffix(1);
  settings.base_url = url.empty() ? std::string(kLoopbackBaseUrl) : std::string(url);
  settings.model = *read_model(model, ModelRule::AnyOrDefault);
  return settings;
}

Result<std::string> read_codex_config() {
  auto text = read_text_file(codex_config_path());
  // Only a missing file counts as empty text. Other read errors are passed on, so connect stops
  // instead of merging into content it could not see.
  if (!text && text.error().kind == ErrorKind::NotFound) return std::string();
  return text;
}

// Failures come back in two ways: an unreadable config or bad settings fail the call itself, while
// a refused merge yields a plan whose config entry carries the error and has no new content.
Result<Plan> plan_codex_connect(std::string_view base_url, std::string_view model,
                                std::string_view api_key, std::string_view action) {
  auto existing = read_codex_config();
  if (!existing) return std::unexpected(existing.error());
  auto settings = validate_codex_settings(base_url, model, api_key);
  if (!settings) return std::unexpected(settings.error());
  const fs::path path = codex_config_path();
  PlannedFile config{.path = path,
                     .policy = codex_config_policy(),
                     .mode = ApplyMode::Write,
                     // A file that already holds a Korvel block is no longer the user's own.
                     .keeps_first_state = !has_codex_block(*existing),
                     .holds = Holds::Secret,
                     .kind = ContentKind::Toml};
  // read_codex_config gives "" for a missing file and for an empty one. Setting `before` only when
  // the path exists keeps the two apart.
  if (path_exists(path)) config.before = *existing;
  std::string merged =
      merge_codex_config(*existing, codex_model_block(settings->model, codex_catalog_path()),
                         codex_provider_block(settings->base_url, settings->api_key));
  // Codex cannot start with a file TOML cannot read, ours merged in or not; and a merge that
  // would break a readable file is refused too. Either way nothing is written.
  if (auto readable = check_codex_config(*existing, path_text(path)); !readable) {
    config.error = readable.error();
  } else if (auto checked = check_codex_merge(*existing, merged); !checked) {
    config.error = checked.error();
  } else {
    config.after = std::move(merged);
  }
  Plan plan{.action = std::string(action), .tool = std::string(kCodexId), .model = settings->model};
  plan.files.push_back(std::move(config));
  if (auto cache = plan_models_cache(settings->model)) plan.files.push_back(std::move(*cache));
  // The catalog must be there before config.toml names it. The small files follow the choice
  // once it is made: a connect that failed must not leave the watchdog retrying it.
  plan.before_writes = [model = settings->model]() -> Status { return write_codex_catalog(model); };
  // The hook runs after this function has returned, so it owns a copy of the settings. The results
  // are dropped: by then config.toml is settled, and a failure here does not undo the connect.
  plan.after_writes = [settings = *settings] {
    (void)store_api_key(settings.api_key);
    (void)set_korvel_model(settings.model);
    (void)write_text_atomic(connected_flag_path(), "connected");
  };
  return plan;
}

// With a first state and no `keep`, the config returns to that state, and a first state without a
// file means the file goes. With `keep`, only the connector's own changes are taken out of the
// present text. With neither, the config entry stays as it is and only the hook has an effect on
// the connection.
Result<Plan> plan_codex_disconnect(bool keep) {
  const ReversibleFile config = codex_config_file();
  PlannedFile entry{.path = config.path(),
                    .policy = config.policy(),
                    .mode = ApplyMode::PutBack,
                    .kind = ContentKind::Toml};
  Plan plan{.action = "codex_disconnect", .tool = std::string(kCodexId)};
  auto current = read_current(entry.path);
  if (!current) return std::unexpected(current.error());
  entry.before = *current;
  // Starting from "no change" covers the cases below that assign nothing, such as `keep` when
  // config.toml is already gone.
  entry.after = entry.before;
  if (config.has_first_state() || keep) {
    std::optional<std::string> first;
    if (config.has_first_state()) {
      auto read = config.first_content();
      if (!read) return std::unexpected(read.error());
      first = std::move(*read);
      if (first && !is_valid_utf8(*first)) {
        return std::unexpected(invalid(path_text(config.pristine_path()) + " is not valid UTF-8 text"));
      }
    }
    if (!keep) {
      entry.after = first;
    } else if (entry.before) {
      // Without a first state only the blocks go.
      entry.after = config.has_first_state()
                        ? keep_later_codex_changes(first, *entry.before)
                        : keep_later_codex_changes(std::string(), *entry.before);
      // A nullopt would mean deleting the file. Without a first state there is no proof that the
      // file was absent before connect, so an empty file is left instead.
      if (!config.has_first_state() && !entry.after) entry.after = std::string();
    }
  }
  plan.files.push_back(std::move(entry));

  // The cache goes back too, when its first state was kept.
  const ReversibleFile cache(codex_models_cache_path(), models_cache_policy());
  if (cache.has_first_state()) {
    PlannedFile cached{.path = cache.path(),
                       .policy = cache.policy(),
                       .mode = ApplyMode::PutBack,
                       .kind = ContentKind::CompactJson,
                       .best_effort = true};
    auto now = read_current(cached.path);
    auto first = cache.first_content();
    // If either the present cache or its first state cannot be read, the cache is left out of the
    // plan and the config is still put back.
    if (now && first) {
      cached.before = *now;
      if (!keep) {
        cached.after = *first;
      } else {
        cached.after = cached.before ? keep_later_cache_changes(*first, cache.newest_written(),
                                                                *cached.before)
                                     : cached.before;
      }
      plan.files.push_back(std::move(cached));
    }
  }
  // The user no longer wants Codex connected: the watchdog stops. The saved key stays, as every
  // other client's connect uses it too. A flag that cannot go would have the watchdog put the
  // block straight back, so that fails the disconnect before anything is replaced.
  plan.before_writes = []() -> Status {
    const fs::path flag = connected_flag_path();
    // A flag that is already gone counts as success, so disconnecting twice does not fail here.
    if (!path_exists(flag)) return {};
    return remove_file(flag);
  };
  return plan;
}

void follow_restored_codex_config(Plan& plan) {
  const fs::path config_path = codex_config_path();
  std::optional<std::string> restored_config;
  bool holds_config = false;
  bool has_cache_copy = false;
  for (const auto& entry : plan.files) {
    if (entry.path == config_path) {
      holds_config = true;
      restored_config = entry.after;
    }
    if (entry.path == codex_models_cache_path()) has_cache_copy = true;
  }
  // The restore does not touch config.toml, so the file on disk decides. If that cannot be read,
  // no model is found and Codex is treated as disconnected.
  if (!holds_config) {
    auto current = read_current(config_path);
    if (current) restored_config = *current;
  }
  std::optional<std::string> model;
  if (restored_config && has_codex_block(*restored_config)) {
    model = read_codex_block_settings(*restored_config).model;
    // A block without a readable model still means connected, so the default model stands in;
    // leaving it empty would select the disconnect branch below.
    if (!model) model = std::string(kDefaultModel);
  }
  plan.model = model;
  if (model && !has_cache_copy) {
    if (auto cache = plan_models_cache(*model)) plan.files.push_back(std::move(*cache));
  }
  // A catalog that cannot be written stops the restore, since the restored config may name that
  // file. The flag and the remembered model are secondary, and their failures are ignored.
  plan.before_writes = [model]() -> Status {
    if (!model) {
      const fs::path flag = connected_flag_path();
      if (path_exists(flag)) (void)remove_file(flag);
      return {};
    }
    if (auto catalog = write_codex_catalog(*model); !catalog) return catalog;
    (void)set_korvel_model(*model);
    (void)write_text_atomic(connected_flag_path(), "connected");
    return {};
  };
}

// Connection is judged by the block in config.toml, not by the flag. When the file cannot be read,
// or holds no block, the status returns early without model or base URL.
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
