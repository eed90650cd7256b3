#pragma once
// activity.jsonl in the data folder: one JSON object a line, one line per action that wrote a
// client's files, naming every copy it took or reused. History groups the backups by it.
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace korvel {

inline constexpr std::size_t kActivityLines = 1000;

struct ActivityFile {
  std::string path{};
  std::optional<std::string> kept_as{};
};

struct ActivityLine {
  std::string time{};  // ISO 8601, UTC
  std::string action{};
  std::string tool{};
  std::optional<std::string> model{};
  std::vector<ActivityFile> files{};
};

// Appends one line and keeps the newest kActivityLines. The caller holds the write lock.
[[nodiscard]] Status append_activity(const ActivityLine& line);
// Every line that reads as one, oldest first; lines that do not are skipped.
[[nodiscard]] std::vector<ActivityLine> read_activity();

}  // namespace korvel
