#include "clients/restore.hpp"

#include <vector>

#include "base/text.hpp"
#include "clients/registry.hpp"
#include "clients/tool_files.hpp"

namespace korvel {

Result<ToolActionResult> restore_tool(std::string_view tool) {
  const Client* client = find_client(tool);
  if (!client || client->files.empty()) {
    return std::unexpected(invalid("No managed config to restore for " + std::string(tool)));
  }
  // Every file is attempted before any result is looked at, so one failure does not keep the
  // other file from being restored.
  std::vector<Result<std::optional<fs::path>>> results;
  for (const auto& file : client->files) {
    results.push_back(restore_file(client->id, file.label, file.path()));
  }

  std::vector<std::string> restored;
  for (const auto& result : results) {
    if (!result) return std::unexpected(result.error());
    if (*result) restored.push_back(path_text(**result));
  }
  ToolActionResult out{.ok = true, .tool = std::string(tool)};
  out.detail = restored.empty() ? "Nothing to restore" : "Original configuration restored";
  if (!restored.empty()) out.backup_path = restored.front();
  return out;
}

}  // namespace korvel
