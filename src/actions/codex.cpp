/*
 * Connects and disconnects Codex by handing run_planned_action a function that makes the plan,
 * together with the files a preview expected. A failure can come back in two places, as the error
 * of the run itself or inside `applied`, and both are looked at before a result is built. The
 * preview validates the same settings but only composes text and writes nothing.
 */
#include "actions/codex.hpp"

#include <algorithm>

#include "base/text.hpp"
#include "clients/codex/codex_paths.hpp"
#include "clients/codex/config_block.hpp"
#include "clients/known_keys.hpp"
#include "store/data_files.hpp"
#include "store/planned_action.hpp"
#include "store/preferences.hpp"

namespace korvel {

Result<CodexConnectResult> codex_connect(std::string_view base_url, std::string_view model,
                                         std::string_view api_key,
                                         const std::optional<ExpectedFiles>& expect,
                                         std::string_view action) {
  // The present config is read for its error alone, so a file that cannot be read is reported
  // before a bad argument and before anything is planned.
  auto settings = [&]() -> Result<CodexSettings> {
    auto existing = read_codex_config();
    if (!existing) return std::unexpected(existing.error());
    return validate_codex_settings(base_url, model, api_key);
  }();
  if (!settings) return std::unexpected(settings.error());
  auto outcome = run_planned_action(
      [&] { return plan_codex_connect(base_url, model, api_key, action); }, expect,
      holds_key_check());
  if (!outcome) return std::unexpected(outcome.error());
  if (outcome->applied.error) return std::unexpected(*outcome->applied.error);
  auto backup = backup_of(outcome->applied, codex_config_path());
  // The model comes from the validated settings, not from the raw argument. An empty backup path
  // means that the run made no backup of config.toml.
  return CodexConnectResult{.ok = true,
                            .config_path = path_text(codex_config_path()),
                            .backup_path = backup ? path_text(*backup) : std::string(),
                            .catalog_path = path_text(codex_catalog_path()),
                            .model = settings->model};
}

Result<std::string> codex_preview(std::string_view base_url, std::string_view model,
                                  std::string_view api_key) {
  auto settings = validate_codex_settings(base_url, model, api_key);
  if (!settings) return std::unexpected(settings.error());
  // The key is masked before the provider block is built, so the plain key never enters the
  // returned text.
  return "Codex config preview\nTarget: " + path_text(codex_config_path()) +
         "\nBackup folder: " + path_text(codex_backup_dir()) + "\n\n" +
         codex_model_block(settings->model, codex_catalog_path()) + "\n\n" +
         codex_provider_block(settings->base_url, mask_api_key(settings->api_key)) + "\n";
}

Result<std::optional<std::string>> codex_disconnect(bool keep,
                                                    const std::optional<ExpectedFiles>& expect) {
  const auto changes_nothing = [](const Plan& plan) {
    return std::ranges::none_of(plan.files, [](const PlannedFile& file) { return file.changes(); });
  };
  // Without a data folder nothing of ours was kept: unless the blocks are to go, nothing is
  // done, and no folder is created.
  if (!path_exists(data_dir())) {
    auto plan = plan_codex_disconnect(keep);
    if (!plan) return std::unexpected(plan.error());
    // The early return below bypasses run_planned_action, so the comparison with the preview has
    // to be made here as well.
    if (expect && !plan->matches(*expect)) {
      return std::unexpected(invalid(std::string(kChangedSincePreview)));
    }
    // A plan that does change something goes on to the normal run below.
    if (changes_nothing(*plan)) return std::optional<std::string>();
  }
  const ReversibleFile config = codex_config_file();
  auto outcome = run_planned_action([&] { return plan_codex_disconnect(keep); }, expect,
                                    holds_key_check());
  if (!outcome) return std::unexpected(outcome.error());
  if (outcome->applied.error) return std::unexpected(*outcome->applied.error);
  if (keep) {
    // This asks the plan that was carried out. One made now would see the files as the run left
    // them and could find nothing to change.
    if (changes_nothing(outcome->plan)) return std::optional<std::string>();
    // Only the blocks went: there was no first state to name.
    if (!config.has_first_state()) return std::optional<std::string>(std::string());
  }
  // Reached without `keep`, or with it when a first state exists; in the second case the path is
  // returned although only the blocks were taken out.
  if (!config.has_first_state()) return std::optional<std::string>();
  return std::optional<std::string>(path_text(config.first_state_path()));
}

}  // namespace korvel
