/*
 * Turns a tool name, a key and a model into changed client files and the message shown afterwards.
 * plan_configure_tool validates the arguments and lets the client's own hook build the plan;
 * configure_tool calls it once for the arguments and texts, and again inside run_planned_action
 * for the plan that is written.
 */
#include "actions/configure.hpp"

#include "base/api_key.hpp"
#include "base/text.hpp"
#include "clients/known_keys.hpp"
#include "clients/registry.hpp"
#include "store/planned_action.hpp"

namespace korvel {

Result<ConfigurePlan> plan_configure_tool(std::string_view tool, std::string_view api_key,
                                          std::string_view raw_model) {
  auto key = read_api_key(api_key);
  if (!key) return std::unexpected(key.error());
  auto model = read_model(raw_model, ModelRule::PlainId);
  if (!model) return std::unexpected(model.error());
  ClientSettings settings{.api_key = std::move(*key), .model = std::move(*model)};
  const Client* client = find_client(tool);
  if (!client || !client->plan_configure) {
    // The key is taken from `settings` because `key` was moved from above.
    return std::unexpected(invalid("Unsupported tool: " + shown_argument(tool, settings.api_key)));
  }
  return client->plan_configure(settings);
}

Result<ToolActionResult> configure_tool(std::string_view tool, std::string_view api_key,
                                        std::string_view model,
                                        const std::optional<ExpectedFiles>& expect) {
  // Checked once up front, so the texts of bad arguments come before anything else.
  auto shape = plan_configure_tool(tool, api_key, model);
  if (!shape) return std::unexpected(shape.error());
  auto outcome = run_planned_action(
      [&]() -> Result<Plan> {
        // Planned afresh for the run, so the plan rests on the files as they are then. From the
        // first plan, only the texts, the path and the backup flag are used.
        auto planned = plan_configure_tool(tool, api_key, model);
        if (!planned) return std::unexpected(planned.error());
        return std::move(planned->plan);
      },
      expect, holds_key_check());
  if (!outcome) return std::unexpected(outcome.error());
  if (outcome->applied.error) return std::unexpected(*outcome->applied.error);
  // The second wording is chosen when the run made at least one copy and the client has such a
  // wording; otherwise the plain detail stands.
  ToolActionResult result{.ok = true,
                          .tool = std::string(tool),
                          .detail = outcome->copies_made > 0 && !shape->detail_after_copies.empty()
                                        ? shape->detail_after_copies
                                        : shape->detail,
                          .config_path = shape->config_path};
  if (const Client* client = find_client(tool); client && client->after_connect) {
    result.detail = with_notes(std::move(result.detail), client->after_connect());
  }
  // The backup path is filled in only if the client's plan asks for it, and only from the file
  // shown as the config path. Backups of its other files are not named.
  if (shape->reports_backup) {
    for (const auto& file : outcome->applied.files) {
      if (path_text(file.path) == shape->config_path && file.backup) {
        result.backup_path = path_text(*file.backup);
      }
    }
  }
  return result;
}

}  // namespace korvel
