/*
 * Keeps a log of actions as one JSON object per line, oldest first and cut to the newest
 * kActivityLines. Appending reads the whole file, adds the new line and replaces the file in one
 * go; reading parses each line and passes over those it cannot use.
 */
#include "store/activity.hpp"

#include <nlohmann/json.hpp>

#include "store/data_files.hpp"
#include "store/files.hpp"

namespace korvel {

namespace {

using ordered_json = nlohmann::ordered_json;

std::string line_text(const ActivityLine& line) {
  ordered_json files = ordered_json::array();
  for (const auto& file : line.files) {
    files.push_back({{"path", file.path},
                     {"kept_as", file.kept_as ? ordered_json(*file.kept_as) : ordered_json(nullptr)}});
  }
  ordered_json object = {{"time", line.time},
                         {"action", line.action},
                         {"tool", line.tool},
                         {"model", line.model ? ordered_json(*line.model) : ordered_json(nullptr)},
                         {"files", std::move(files)}};
  // Without indentation, and with line breaks inside strings escaped, a record stays on one line,
  // as split_lines needs. Invalid UTF-8 is replaced, where the default handler would throw.
  return object.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

// A null written by line_text is not a string, so it comes back as nullopt, the same as a missing
// member.
std::optional<std::string> string_member(const nlohmann::json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<ActivityLine> parse_line(std::string_view text) {
  // With exceptions off, broken JSON gives a discarded value, so one damaged line does not end the
  // reading.
  auto object = nlohmann::json::parse(text, nullptr, false);
  if (object.is_discarded() || !object.is_object()) return std::nullopt;
  ActivityLine line;
  auto time = string_member(object, "time");
  auto action = string_member(object, "action");
  auto tool = string_member(object, "tool");
  if (!time || !action || !tool) return std::nullopt;
  line.time = *time;
  line.action = *action;
  line.tool = *tool;
  line.model = string_member(object, "model");
  auto files = object.find("files");
  if (files != object.end() && files->is_array()) {
    for (const auto& file : *files) {
      // A bad file entry is dropped on its own; the rest of the line is kept.
      if (!file.is_object()) continue;
      auto path = string_member(file, "path");
      if (!path) continue;
      line.files.push_back({.path = *path, .kept_as = string_member(file, "kept_as")});
    }
  }
  return line;
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    // Empty lines are skipped and a last line without a break still counts: "a\n\nb" gives "a" and
    // "b".
    if (end > start) lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace

Status append_activity(const ActivityLine& line) {
  std::vector<std::string> lines;
  // Old lines are carried over as raw text, not parsed, so even one that parse_line refuses stays
  // until it is dropped by age.
  if (auto text = read_file_bytes(activity_log_path())) lines = split_lines(*text);
  lines.push_back(line_text(line));
  // The comparison keeps the unsigned subtraction from wrapping round. A full log plus the new
  // line is one over, so drop is 1 and the oldest goes.
  const std::size_t drop = lines.size() > kActivityLines ? lines.size() - kActivityLines : 0;
  std::string out;
  for (std::size_t i = drop; i < lines.size(); ++i) out.append(lines[i]).append("\n");
  return atomic_replace(activity_log_path(), out, WorkingFiles::NoRollback, Holds::Secret);
}

std::vector<ActivityLine> read_activity() {
  std::vector<ActivityLine> out;
  auto text = read_file_bytes(activity_log_path());
  if (!text) return out;
  for (const auto& raw : split_lines(*text)) {
    if (auto line = parse_line(raw)) out.push_back(std::move(*line));
  }
  return out;
}

}  // namespace korvel
