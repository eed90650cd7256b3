#pragma once
// How the commands for people print what the backend answered: text for a terminal or a pipe,
// one line of JSON with --json.
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_call.hpp"

namespace korvel::cli {

inline constexpr int kFailed = 1;

// A command that failed before it could start: printed like its own error, exit status 1.
struct Failure {
  std::string message;
};

// The text on standard error; returns kFailed.
int fail(const std::string& message);

// An error about one client, with what to run next where the command line knows it: the
// versions history lists, the file that does not read.
[[nodiscard]] std::string explained(std::string error, std::string_view client_id);
[[nodiscard]] Answer explained(Answer answer, std::string_view client_id);

// One line, as `invoke` prints the same results.
void print_json(const ordered_json& value);

inline constexpr const char* kBold = "\x1b[1m";

// Colour wraps the line, never its line feed, so piped output stays the diff's own bytes.
void write_line(std::string_view line, std::string_view newline, const char* colour);

// A file action's result: its detail, the file and the backup; the answer itself with --json.
int print_action(const Answer& result, bool as_json = false);

// Each file of a preview under its header, with its diff (coloured on a terminal).
void print_files(const ordered_json& files);

// A preview's files, or its whole object with --json; `member` picks files or keep_files.
int print_preview(const Answer& preview, bool as_json, const char* member = "files");

// A client's versions (connector_history): a line each, newest first.
int print_history(const Answer& versions, std::string_view label, bool as_json);

// Each version's time as history shows it, in its order (newest first): local time, and versions
// of the same second after the first of them numbered " (2)", " (3)".
[[nodiscard]] std::vector<std::string> version_times(const ordered_json& versions);

// "2025-03-14 10:30:05" in local time for the UTC "2025-03-14T09:30:05Z"; the text as given when
// it does not read so.
[[nodiscard]] std::string local_time(const std::string& utc);

// Every client's status (connector_tools_status): a table on a terminal, tab-separated otherwise.
int print_status(const Answer& rows, bool as_json);

}  // namespace korvel::cli
