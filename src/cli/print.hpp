#pragma once
// How the commands for people print what the backend answered: text for a terminal or a pipe,
// one line of JSON with --json.
#include <string>
#include <string_view>

#include "cli/command_call.hpp"

namespace korvel::cli {

inline constexpr int kFailed = 1;

// A command that failed before it could start: printed like its own error, exit status 1.
struct Failure {
  std::string message;
};

// The text on standard error; returns kFailed.
int fail(const std::string& message);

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

// A client's versions (connector_history): id, time, action, then each file.
int print_history(const Answer& versions, std::string_view label, bool as_json);

// Every client's status (connector_tools_status): a table on a terminal, tab-separated otherwise.
int print_status(const Answer& rows, bool as_json);

}  // namespace korvel::cli
