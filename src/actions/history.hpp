#pragma once
// The versions the connector keeps of a client's files: the first state, and the files as they
// were before each action (its backups), grouped through the activity log. Any version can be
// compared with the current files and put back; putting one back is itself undone like
// anything else.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "clients/records.hpp"
#include "store/change_plan.hpp"

namespace korvel {

inline constexpr std::string_view kFirstVersion = "first";

struct VersionFile {
  fs::path path{};     // the client's file
  fs::path kept_as{};  // the copy of it
  bool exists = false;  // false: the file did not exist then
  std::optional<std::uintmax_t> size{};
  bool same_as_current = false;
  std::size_t file_index = 0;  // which of the client's files
};

struct Version {
  std::string id{};  // the copies' stamp, or "first"
  std::string time{};  // ISO 8601, UTC
  std::optional<std::string> action{};
  std::vector<VersionFile> files{};
};

// Newest first, the first state last. Manual clients have none; an unknown id is an error.
[[nodiscard]] Result<std::vector<Version>> client_versions(std::string_view tool);
[[nodiscard]] ordered_json to_json(const Version& version);

// Puts back each file the version holds (Codex: the flag, the saved model and the catalog
// follow the restored config.toml; without a cache copy the cache is patched for its model).
[[nodiscard]] Result<Plan> plan_restore_version(std::string_view tool, std::string_view version);
[[nodiscard]] Result<ToolActionResult> restore_version(
    std::string_view tool, std::string_view version,
    const std::optional<ExpectedFiles>& expect = std::nullopt);
// From the version (before) to the current files (after); never applied.
[[nodiscard]] Result<Plan> plan_version_diff(std::string_view tool, std::string_view version);

}  // namespace korvel
