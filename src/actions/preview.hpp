#pragma once
// Previews: a plan shown without being applied. Secrets are masked in the texts before they are
// diffed, so no later step can show one.
#include <optional>
#include <string>

#include "base/error.hpp"
#include "clients/records.hpp"
#include "store/change_plan.hpp"

namespace korvel {

struct PreviewRequest {
  std::string action{};  // configure, restore, restore_version, codex_connect, codex_disconnect
  std::string tool{};
  std::string api_key{};  // configure and codex_connect write it; every action masks it
  std::string model{};
  std::string base_url{};
  std::string version{};
  std::optional<bool> keep{};
};

// {action, tool, files[, keep_files]}: writes nothing, takes no lock.
[[nodiscard]] Result<ordered_json> preview_change(const PreviewRequest& request);
// {action: "diff", tool, files}: from the version to the current files, every known key masked.
[[nodiscard]] Result<ordered_json> version_changes(const std::string& tool, const std::string& version);

// One plan's files as a preview lists them; `known_secrets` are masked wherever they occur.
[[nodiscard]] ordered_json preview_files(const Plan& plan, const std::vector<std::string>& known_secrets);
// What a preview's files say about the files' current bytes, for acting from it.
[[nodiscard]] ExpectedFiles expected_from(const ordered_json& files);

}  // namespace korvel
