#include "cli/print.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "platform/console.hpp"

namespace korvel::cli {

namespace {

constexpr const char* kRed = "\x1b[31m";
constexpr const char* kGreen = "\x1b[32m";
constexpr const char* kCyan = "\x1b[36m";

void write_bytes(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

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
      code = kBold;
    } else if (line.starts_with('+')) {
      code = kGreen;
    } else if (line.starts_with('-')) {
      code = kRed;
    }
    write_line(line, newline, colour ? code : nullptr);
  }
}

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

void print_history_text(const ordered_json& versions) {
  const bool colour = platform::is_terminal(platform::Stream::Out);
  std::size_t width = 0;
  for (const auto& version : versions) width = std::max(width, text_of(version["version"]).size());
  for (const auto& version : versions) {
    const std::string id = text_of(version["version"]);
    const ordered_json& action = version["action"];
    std::string line = id + std::string(width - id.size(), ' ') + "  " +
                       text_of(version["time"]) + "  " +
                       (action.is_string() ? action.get<std::string>() : std::string("-"));
    write_line(line, "\n", colour ? kBold : nullptr);
    for (const auto& file : version["files"]) {
      std::printf("  %s%s%s\n", text_of(file["path"]).c_str(),
                  file.value("exists", false) ? "" : "  (did not exist)",
                  file.value("same_as_current", false) ? "  (same as now)" : "");
    }
  }
}

void print_status_table(const ordered_json& rows) {
  std::size_t width = std::string_view("Client").size();
  for (const auto& row : rows) width = std::max(width, text_of(row["label"]).size());
  auto cell = [](bool value) {
    return value ? std::string("\x1b[32m") + "yes" + "\x1b[0m" : std::string("\x1b[2m") + "no " + "\x1b[0m";
  };
  std::printf("\x1b[1m%-*s  Installed  Connected  Configuration file\x1b[0m\n",
              static_cast<int>(width), "Client");
  for (const auto& row : rows) {
    std::printf("%-*s  %s        %s        %s\n", static_cast<int>(width),
                text_of(row["label"]).c_str(), cell(row.value("installed", false)).c_str(),
                cell(row.value("configured", false)).c_str(), text_of(row["config_path"]).c_str());
  }
}

}  // namespace

int fail(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  return kFailed;
}

void print_json(const ordered_json& value) {
  std::printf("%s\n", value.dump(-1, ' ', false, ordered_json::error_handler_t::replace).c_str());
}

void write_line(std::string_view line, std::string_view newline, const char* colour) {
  if (colour) std::printf("%s", colour);
  write_bytes(line);
  if (colour) std::printf("\x1b[0m");
  write_bytes(newline);
}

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
      std::printf("  binary or larger than 1 MiB: not shown\n");
    }
  }
}

int print_preview(const Answer& preview, bool as_json, const char* member) {
  if (!preview) return fail(preview.error());
  if (as_json) {
    print_json(*preview);
  } else {
    print_files(preview->at(member));
  }
  return 0;
}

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
