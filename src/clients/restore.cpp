#include "clients/restore.hpp"

#include <vector>

#include "base/text.hpp"
#include "clients/registry.hpp"
#include "clients/tool_files.hpp"
#include "store/write_lock.hpp"

namespace korvel {

Result<ToolActionResult> restore_tool(std::string_view tool) {
  const Client* client = find_client(tool);
  if (!client || client->files.empty()) {
    return std::unexpected(invalid("No managed config to restore for " + std::string(tool)));
  }
  // Held over all the client's files, so they go back together.
  std::optional<WriteLock> lock;
  for (const auto& file : client->files) {
    if (!has_pristine(client->id, file.label)) continue;
    auto held = WriteLock::acquire();
    if (!held) return std::unexpected(held.error());
    lock.emplace(std::move(*held));
    break;
  }
  // Every file is attempted before any result is looked at, so one failure does not keep the
  // other file from being restored.
  std::vector<Result<std::optional<fs::path>>> results;
  for (const auto& file : client->files) {
    results.push_back(file.shared_member.empty()
                          ? restore_file(client->id, file.label, file.path())
                          : restore_member(client->id, file.label, file.path(), file.shared_member));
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
