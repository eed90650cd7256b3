/*
 * Turns the answers of commands into text for people or JSON for scripts. The print functions that
 * take an Answer first pass an error to fail, which writes it to standard error and gives the exit
 * status. A preview goes through print_files, which writes a header per file and colours its diff
 * line by line; a history goes through version_times and local_time. Colour and the status table
 * appear only when standard output is a terminal.
 */
#include "cli/print.hpp"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/console.hpp"

namespace korvel::cli {

namespace {

constexpr const char* kRed = "\x1b[31m";
constexpr const char* kGreen = "\x1b[32m";
constexpr const char* kCyan = "\x1b[36m";

// Writes by length, since a string_view need not end in a NUL and a diff line may contain one.
void write_bytes(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

// Walks the diff as views, without copying. A last line with no newline is written without one:
// "a\nb" gives "a" with a newline, then "b" alone.
void print_diff(std::string_view diff, bool colour) {
  bool in_hunk = false;  // before the first @@ come the ---/+++ headers
  while (!diff.empty()) {
    const auto end = diff.find('\n');
    const std::string_view line = diff.substr(0, end);
    const std::string_view newline = end == std::string_view::npos ? "" : "\n";
    diff.remove_prefix(end == std::string_view::npos ? diff.size() : end + 1);
    const char* code = nullptr;
    if (line.starts_with("@@")) {
      in_hunk = true;
      code = kCyan;
    } else if (!in_hunk) {
      // Tested before the plus and minus signs, or the ---/+++ headers would be coloured as
      // changed lines. Once in a hunk, a removed line that itself starts with "--" is still red.
      code = kBold;
    } else if (line.starts_with('+')) {
      code = kGreen;
    } else if (line.starts_with('-')) {
      code = kRed;
    }
    write_line(line, newline, colour ? code : nullptr);
  }
}

// Only a number stored as unsigned is shown. Null, or a number stored as signed, gives "?".
std::string bytes_of(const ordered_json& size) {
  return size.is_number_unsigned() ? std::to_string(size.get<std::uint64_t>()) : "?";
}

// "modify PATH (120 -> 180 bytes)", "create PATH (180 bytes)", "no change PATH".
std::string file_header(const ordered_json& file) {
  const std::string change = file.value("change", "");
  const std::string path = file.value("path", "");
  if (change == "none") return "no change " + path;
  std::string sizes;
  if (change == "modify") {
    // The const [] needs the member to exist; a null size is fine and shows as "?".
    sizes = bytes_of(file["before_size"]) + " -> " + bytes_of(file["after_size"]);
  } else if (change == "delete") {
    sizes = bytes_of(file["before_size"]);
  } else {
    sizes = bytes_of(file["after_size"]);
  }
  return change + " " + path + " (" + sizes + " bytes)";
}

// A text member of an answer; empty when it is null.
std::string text_of(const ordered_json& value) {
  return value.is_string() ? value.get<std::string>() : std::string();
}

// What a version's action did, said for people.
std::string action_text(const ordered_json& action) {
  if (!action.is_string()) return "Copy kept";
  const std::string& name = action.get_ref<const std::string&>();
  if (name == "configure" || name == "codex_connect") return "Connected";
  if (name == "restore" || name == "codex_disconnect") return "Restored";
  if (name == "restore_keep") return "Korvel's settings removed";
  if (name == "restore_version") return "Version restored";
  if (name == "watchdog_repair") return "Repaired by the watchdog";
  // An action without a wording here appears under its raw name.
  return name;
}

// Both notes can follow one path. A missing "exists" counts as false, so that file is shown as one
// that did not exist.
std::string files_text(const ordered_json& files) {
  std::string text;
  for (const auto& file : files) {
    if (!text.empty()) text += ", ";
    text += text_of(file["path"]);
    if (!file.value("exists", false)) text += " (did not exist)";
    if (file.value("same_as_current", false)) text += " (same as now)";
  }
  return text;
}

// "<local time>  <what>  <files>  (version <id>)".
void print_history_text(const ordered_json& versions) {
  const std::vector<std::string> times = version_times(versions);
  for (std::size_t i = 0; i < versions.size(); ++i) {
    const ordered_json& version = versions[i];
    std::printf("%s  %s  %s  (version %s)\n", times[i].c_str(), action_text(version["action"]).c_str(),
                files_text(version["files"]).c_str(), text_of(version["version"]).c_str());
  }
}

void print_status_table(const ordered_json& rows) {
  // Starting from the heading keeps the column at least six wide, even when each label is shorter.
  std::size_t width = std::string_view("Client").size();
  for (const auto& row : rows) width = std::max(width, text_of(row["label"]).size());
  // "no " carries its own padding to match "yes": a printf width would count the bytes of the
  // colour codes too.
  auto cell = [](bool value) {
    return value ? std::string("\x1b[32m") + "yes" + "\x1b[0m" : std::string("\x1b[2m") + "no " + "\x1b[0m";
  };
  std::printf("\x1b[1m%-*s  Installed  Connected  Configuration file\x1b[0m\n",
              static_cast<int>(width), "Client");
  for (const auto& row : rows) {
    // Three letters and eight spaces fill the same eleven columns as a nine-letter heading and its
    // gap of two.
    std::printf("%-*s  %s        %s        %s\n", static_cast<int>(width),
                text_of(row["label"]).c_str(), cell(row.value("installed", false)).c_str(),
                cell(row.value("configured", false)).c_str(), text_of(row["config_path"]).c_str());
  }
}

}  // namespace

std::vector<std::string> version_times(const ordered_json& versions) {
  std::vector<std::string> times;
  for (const auto& version : versions) times.push_back(local_time(text_of(version["time"])));
  // The first of a run of equal times keeps it bare; the others are numbered down the list.
  for (std::size_t start = 0; start < times.size();) {
    // Only neighbours are compared, and the whole run is found before a suffix is added, so the
    // comparison sees bare times.
    std::size_t end = start + 1;
    while (end < times.size() && times[end] == times[start]) ++end;
    // Three equal times become the time itself, then the same with " (2)" and " (3)".
    for (std::size_t i = start + 1; i < end; ++i) times[i] += " (" + std::to_string(i - start + 1) + ")";
    start = end;
  }
  return times;
}

// An answer that succeeded comes back untouched; only the error text goes through the overload
// below.
Answer explained(Answer answer, std::string_view client_id) {
  if (!answer) answer.error() = explained(std::move(answer.error()), client_id);
  return answer;
}

// Recognises errors by their wording, so a change to those messages has to be made here too. For
// the id codex, an error that starts with "No version " and ends with " of codex" gains the
// history hint; other texts return as they came.
std::string explained(std::string error, std::string_view client_id) {
  const std::string id(client_id);
  auto add = [&](const std::string& sentence) {
    error += error.ends_with('.') ? " " : ". ";
    error += sentence;
  };
  if (error.starts_with("No version ") && error.ends_with(" of " + id)) {
    add("Run 'korvel-connector-cli history " + id + "' to see them.");
  } else if (error.starts_with("Refusing to replace invalid config ") ||
             error.ends_with(": unterminated string") || error.ends_with(": unterminated block comment")) {
    add("Fix the file, or run 'korvel-connector-cli history " + id + "'.");
  }
  return error;
}

// Expects UTC such as 2025-01-31T08:05:09Z. Text that does not fit, including one with fractions
// of a second, is returned unchanged, so a time is never lost from the list.
std::string local_time(const std::string& utc) {
  int year = 0;
  unsigned month = 0, day = 0;
  int hour = 0, minute = 0, second = 0;
  char zone = 0;
  if (std::sscanf(utc.c_str(), "%4d-%2u-%2uT%2d:%2d:%2d%c", &year, &month, &day, &hour, &minute,
                  &second, &zone) != 7 || zone != 'Z') {
    return utc;
  }
  const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(month),
                                         std::chrono::day(day)};
  // Refuses days the calendar lacks, such as 30 February, which the scan lets through.
  if (!date.ok()) return utc;
  // sys_days counts from 1970 in UTC, so the local zone enters only at localtime.
  const auto seconds = std::chrono::sys_days(date).time_since_epoch() + std::chrono::hours(hour) +
                       std::chrono::minutes(minute) + std::chrono::seconds(second);
  const auto when = static_cast<std::time_t>(std::chrono::duration_cast<std::chrono::seconds>(seconds).count());
  const std::tm* local = std::localtime(&when);
  if (!local) return utc;
  char text[32];
  if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", local) == 0) return utc;
  return text;
}

int fail(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  return kFailed;
}

// Dumps on one line. The replace handler puts a substitute character for invalid UTF-8, where the
// default would throw.
void print_json(const ordered_json& value) {
  std::printf("%s\n", value.dump(-1, ' ', false, ordered_json::error_handler_t::replace).c_str());
}

// The reset comes before the newline, so the colour ends with its line. A null colour writes the
// text plain.
void write_line(std::string_view line, std::string_view newline, const char* colour) {
  if (colour) std::printf("%s", colour);
  write_bytes(line);
  if (colour) std::printf("\x1b[0m");
  write_bytes(newline);
}

// A null config_path or backup_path drops its line, but at() throws if the member itself is
// missing.
int print_action(const Answer& result, bool as_json) {
  if (!result) return fail(result.error());
  if (as_json) {
    print_json(*result);
    return 0;
  }
  const std::string config_path = text_of(result->at("config_path"));
  std::printf("%s\n", text_of(result->at("detail")).c_str());
  if (!config_path.empty()) std::printf("Configuration file: %s\n", config_path.c_str());
  if (const auto& backup = result->at("backup_path"); backup.is_string()) {
    std::printf("Backup: %s\n", backup.get_ref<const std::string&>().c_str());
  }
  return 0;
}

void print_files(const ordered_json& files) {
  // A client set up by hand (Cline, other OpenAI apps): connect only explains.
  if (files.empty()) {
    std::printf("No files to change\n");
    return;
  }
  const bool colour = platform::is_terminal(platform::Stream::Out);
  for (const auto& file : files) {
    write_line(file_header(file), "\n", colour ? kBold : nullptr);
    const auto& diff = file["diff"];
    if (diff.is_string()) {
      print_diff(diff.get_ref<const std::string&>(), colour);
    } else if (file.value("change", "") != "none") {
      // An unchanged file without a diff needs no such note: its header already says so.
      std::printf("  binary or larger than 1 MiB: not shown\n");
    }
  }
}

// The member names the list of files within the preview. JSON output prints the whole preview, not
// just that list.
int print_preview(const Answer& preview, bool as_json, const char* member) {
  if (!preview) return fail(preview.error());
  if (as_json) {
    print_json(*preview);
  } else {
    print_files(preview->at(member));
  }
  return 0;
}

// The empty case is worded only for people; with JSON an empty list is printed as it is.
int print_history(const Answer& versions, std::string_view label, bool as_json) {
  if (!versions) return fail(versions.error());
  if (as_json) {
    print_json(*versions);
  } else if (versions->empty()) {
    std::printf("Nothing kept for %s\n", std::string(label).c_str());
  } else {
    print_history_text(*versions);
  }
  return 0;
}

int print_status(const Answer& rows, bool as_json) {
  if (!rows) return fail(rows.error());
  if (as_json) {
    print_json(*rows);
  } else if (!platform::is_terminal(platform::Stream::Out)) {
    // One line per client for scripts: id, two words, the file.
    for (const auto& row : *rows) {
      // Tabs and fixed words with no heading let a script split the fields; a null path leaves the
      // last one empty.
      std::printf("%s\t%s\t%s\t%s\n", text_of(row["id"]).c_str(),
                  row.value("installed", false) ? "installed" : "not-installed",
                  row.value("configured", false) ? "connected" : "not-connected",
                  text_of(row["config_path"]).c_str());
    }
  } else {
    print_status_table(*rows);
  }
  return 0;
}

}  // namespace korvel::cli
