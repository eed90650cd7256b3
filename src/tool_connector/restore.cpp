/*
 * Looks up which files belong to a client, restores each through restore_file, and merges the
 * outcomes into one result. Tools without an entry in managed_files, such as "cline", are refused.
 */
#include "tool_connector/restore.hpp"

#include <filesystem>
#include <vector>

#include "app/text.hpp"
#include "tool_connector/backups.hpp"
#include "tool_connector/client_paths.hpp"

namespace korvel {

namespace {

// The label must equal the one configure passes to write_json_guarded for the same path; otherwise
// the recorded first state is not found and the file is silently left as it is.
struct ManagedFile {
  std::string_view label;
  fs::path path;
};

std::vector<ManagedFile> managed_files(std::string_view tool) {
  if (tool == "claude") return {{"settings", claude_settings_path()}};
  if (tool == "kilo") return {{"config", kilo_config_path()}, {"model-state", kilo_model_state_path()}};
  if (tool == "roo") return {{"import", roo_import_path()}, {"vscode-settings", vscode_settings_path()}};
  return {};
}

}  // namespace

Result<ToolActionResult> restore_tool(std::string_view tool) {
  auto files = managed_files(tool);
  if (files.empty()) {
    return std::unexpected(invalid("No managed config to restore for " + std::string(tool)));
  }
  // Every file is attempted before any result is looked at, so one failure does not keep the
  // other file from being restored.
  std::vector<Result<std::optional<fs::path>>> results;
  for (const auto& file : files) results.push_back(restore_file(tool, file.label, file.path));

  std::vector<std::string> restored;
  // The first error in list order is returned, even if another file was restored. An empty
  // optional means that file has no recorded first state, which is not an error.
  for (const auto& result : results) {
    if (!result) return std::unexpected(result.error());
    if (*result) restored.push_back(path_text(**result));
  }
  ToolActionResult out;
  out.tool = std::string(tool);
  out.detail = restored.empty() ? "Nothing to restore" : "Original configuration restored";
  if (!restored.empty()) out.backup_path = restored.front();
  return out;
}

}  // namespace korvel
