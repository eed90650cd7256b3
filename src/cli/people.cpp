#include "cli/people.hpp"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "actions/codex.hpp"
#include "actions/codex_watchdog.hpp"
#include "actions/configure.hpp"
#include "actions/history.hpp"
#include "actions/install.hpp"
#include "actions/preview.hpp"
#include "actions/restore.hpp"
#include "actions/status.hpp"
#include "base/api_key.hpp"
#include "base/constants.hpp"
#include "base/quoted_argument.hpp"
#include "base/text.hpp"
#include "clients/known_keys.hpp"
#include "clients/registry.hpp"
#include "platform/console.hpp"
#include "platform/environment.hpp"
#include "platform/files.hpp"
#include "store/data_files.hpp"
#include "store/preferences.hpp"

namespace korvel::cli {

namespace {

constexpr int kFailed = 1;

// A command that failed before it could start: printed like its own error, exit status 1.
struct Failure {
  std::string message;
};

int fail(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  return kFailed;
}

const Client& client_named(const std::string& name) {
  if (const Client* client = find_client_by_name(name)) return *client;
  std::vector<std::pair<std::string, std::string>> names;
  for (const Client* c : all_clients()) {
    for (auto& key : client_name_keys(*c)) names.emplace_back(std::move(key), std::string(c->id));
  }
  if (!may_quote(name)) {
    throw UsageProblem{"Unknown client: " + std::string(kNotShown)};
  }
  throw UsageProblem{"Unknown client: " + name, near_miss(client_name_key(name), names)};
}

// A catalog model's name, in any letter case, stands for its id ("Claude Sonnet 5"); any other
// id is passed on as given.
std::string model_id(const std::string& given) {
  std::string wanted;  // small letters, single spaces
  for (char c : trim(given)) {
    if (c == ' ' && wanted.ends_with(' ')) continue;
    wanted += small_letter(c);
  }
  for (const auto& model : kModels) {
    if (wanted == small_letters(model.display_name) || wanted == model.slug) {
      return std::string(model.slug);
    }
  }
  return given;
}

std::string catalog_ids() {
  std::string ids;
  for (const auto& model : kModels) ids.append(ids.empty() ? "" : ", ").append(model.slug);
  return ids;
}

// The models listed under --help of the commands that take --model.
std::string models_footer() {
  std::size_t width = 0;
  for (const auto& model : kModels) width = std::max(width, model.slug.size());
  std::string text = "Models in the catalog (the id, or the name in any letter case):\n";
  for (const auto& model : kModels) {
    text.append("  ").append(model.slug).append(width - model.slug.size() + 2, ' ');
    text.append(model.display_name).append("\n");
  }
  return text.append("Other model ids are passed on as given.");
}

std::string read_standard_input() {
  return std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
}

// Typed on a terminal: one line, not shown. Otherwise all of standard input, as a pipe or a
// file gives it.
std::string read_key_input() {
  if (!platform::is_terminal(platform::Stream::In)) return trim(read_standard_input());
  auto line = platform::read_hidden_line("Korvel API key: ");
  if (!line) throw std::runtime_error("Could not read the key from the terminal: " + line.error().message);
  return trim(line->value_or(std::string()));
}

// --key-stdin, else the variable: what the caller gave, if anything.
std::optional<std::string> given_key(bool from_stdin) {
  if (from_stdin) {
    std::string key = read_key_input();
    if (key.empty()) throw UsageProblem{"--key-stdin: standard input holds no key"};
    return key;
  }
  if (auto key = platform::env(kApiKeyVariable); key && !is_blank(*key)) return trim(*key);
  return std::nullopt;
}

// A key no command can take stops the command before it starts.
std::string usable(std::string key) {
  if (auto checked = check_api_key(key); !checked) throw Failure{checked.error().message};
  return key;
}

// The given key, else the saved one (`saved`). Never an argument: other users of the machine
// can read a program's arguments.
std::string api_key(bool from_stdin,
                    std::optional<std::string> (*saved)() = saved_korvel_api_key) {
  if (auto key = given_key(from_stdin)) return usable(std::move(*key));
  if (auto key = saved(); key && !is_blank(*key)) return usable(std::move(*key));
  throw UsageProblem{"No Korvel API key: pass --key-stdin, set KORVEL_API_KEY, or save one "
                     "with `key set`"};
}

// A dry run only reads the saved key: a legacy key file stays where it is.
std::string dry_run_key(bool from_stdin) { return api_key(from_stdin, peek_saved_api_key); }

std::string model_or_saved(const std::string& given) {
  if (!given.empty()) return model_id(given);
  return saved_korvel_model().value_or(std::string(kDefaultModel));
}

// The clients' own settings take only plain ids; said with the catalog, since a name with a
// typo lands here.
std::string checked_model(const std::string& given) {
  std::string model = model_or_saved(given);
  if (!is_valid_model_id(trim(model))) {
    throw Failure{"Invalid model id\nModels in the catalog: " + catalog_ids() +
                  " (or their names, such as \"Claude Sonnet 5\")"};
  }
  return model;
}

// One line, as `invoke` prints the same results.
void print_json(const ordered_json& value) {
  std::printf("%s\n", value.dump(-1, ' ', false, ordered_json::error_handler_t::replace).c_str());
}

void print_action(const ToolActionResult& result) {
  std::printf("%s\n", result.detail.c_str());
  if (!result.config_path.empty()) std::printf("Configuration file: %s\n", result.config_path.c_str());
  if (result.backup_path) std::printf("Backup: %s\n", result.backup_path->c_str());
}

int print_action(const Result<ToolActionResult>& result, bool as_json = false) {
  if (!result) return fail(result.error().message);
  if (as_json) {
    print_json(to_json(*result));
  } else {
    print_action(*result);
  }
  return 0;
}

int codex_connect_with(const std::string& base_url, const std::string& model,
                       const std::string& key) {
  auto result = codex_connect(base_url, model, key);
  if (!result) return fail(result.error().message);
  std::printf("Codex connected with the model %s\nConfiguration file: %s\n", result->model.c_str(),
              result->config_path.c_str());
  if (!result->backup_path.empty()) std::printf("Backup: %s\n", result->backup_path.c_str());
  return 0;
}

// Disconnect forgets the key unless it could not remove the flag the watchdog reads.
bool key_forgotten_by_disconnect() { return !platform::path_exists(connected_flag_path()); }

// What a disconnect did, as `codex disconnect` says it after "Codex ".
std::string disconnect_text(bool keep, const std::optional<std::string>& restored_from) {
  std::string text = keep            ? "disconnected; later changes to config.toml kept"
                     : restored_from ? "disconnected; restored from " + *restored_from
                                     : "disconnected; there was nothing to restore";
  if (key_forgotten_by_disconnect()) text += ". The saved key was forgotten too.";
  return text;
}

int codex_disconnect_now(bool keep) {
  auto result = codex_disconnect(keep);
  if (!result) return fail(result.error().message);
  std::printf("Codex %s\n", disconnect_text(keep, *result).c_str());
  return 0;
}

// The key commands say plainly that the store could not be asked; the window's never fail.
int store_unavailable(const Error& error) {
  std::string reason = error.kind == ErrorKind::Unavailable
                           ? "no Secret Service is running in this session"
                           : error.message;
  while (!reason.empty() && (reason.back() == '.' || reason.back() == ' ')) reason.pop_back();
  return fail("The credential store is not available: " + reason +
              ". Use KORVEL_API_KEY or --key-stdin instead.");
}

const char* yes_no(bool value) { return value ? "yes" : "no"; }

constexpr const char* kBold = "\x1b[1m";
constexpr const char* kRed = "\x1b[31m";
constexpr const char* kGreen = "\x1b[32m";
constexpr const char* kCyan = "\x1b[36m";

void write_bytes(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

// Colour wraps the line, never its line feed, so piped output stays the diff's own bytes.
void write_line(std::string_view line, std::string_view newline, const char* colour) {
  if (colour) std::printf("%s", colour);
  write_bytes(line);
  if (colour) std::printf("\x1b[0m");
  write_bytes(newline);
}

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

// A preview's files, or its whole object with --json; `member` picks files or keep_files.
int print_preview(const Result<ordered_json>& preview, bool as_json,
                  const char* member = "files") {
  if (!preview) return fail(preview.error().message);
  if (as_json) {
    print_json(*preview);
  } else {
    print_files(preview->at(member));
  }
  return 0;
}

// What `restore` does without --keep-changes: each file its own default, so a file that other
// programs share keeps their later changes. The preview lists files in the client's order.
ordered_json files_by_default(const Client& client, const ordered_json& preview) {
  ordered_json files = preview.at("files");
  const ordered_json& kept = preview.at("keep_files");
  for (std::size_t i = 0; i < client.files.size() && i < files.size() && i < kept.size(); ++i) {
    if (client.files[i].keeps_changes_by_default()) files[i] = kept[i];
  }
  return files;
}

// What `restore CLIENT --dry-run` shows: the whole preview (--json) and the files of its text.
struct RestorePreview {
  ordered_json preview;
  ordered_json shown;
};

Result<RestorePreview> preview_restore(const Client& client, bool keep) {
  if (client.own_commands) {
    auto preview = preview_change({.action = "codex_disconnect"});
    if (!preview) return std::unexpected(preview.error());
    ordered_json shown = preview->at(keep ? "keep_files" : "files");
    return RestorePreview{std::move(*preview), std::move(shown)};
  }
  auto preview = preview_change({.action = "restore", .tool = std::string(client.id)});
  if (!preview) return std::unexpected(preview.error());
  ordered_json shown = keep ? preview->at("keep_files") : files_by_default(client, *preview);
  return RestorePreview{std::move(*preview), std::move(shown)};
}

// The clients `restore --all` takes: those whose files the connector writes, in the registry's
// order, with whether anything of theirs was kept (the status's "can restore"). A connected Codex
// always counts: its disconnect also stops the watchdog from putting the block back.
std::vector<std::pair<const Client*, bool>> restorable_clients() {
  std::vector<std::pair<const Client*, bool>> clients;
  for (const Client* client : all_clients()) {
    if (client->manual) continue;
    const ClientState state = client->state();
    clients.emplace_back(client, state.can_restore || (client->own_commands && state.configured));
  }
  return clients;
}

std::string first_letter_small(std::string text) {
  if (!text.empty()) text[0] = small_letter(text[0]);
  return text;
}

constexpr const char* kNothingKept = "nothing kept to restore";

// Every client in turn, also after one fails; 1 when any failed.
int restore_all(bool keep, bool as_json) {
  ordered_json all = ordered_json::array();
  bool failed = false;
  for (const auto& [client, kept] : restorable_clients()) {
    const std::string label(client->label);
    ordered_json entry{{"tool", std::string(client->id)}, {"label", label}};
    std::string text;
    std::optional<std::string> error;
    if (!kept) {
      entry["status"] = "skipped";
      text = kNothingKept;
    } else if (client->own_commands) {
      auto result = codex_disconnect(keep);
      if (result) {
        text = disconnect_text(keep, *result);
        entry["status"] = "restored";
        entry["restored_from"] = *result ? ordered_json(**result) : ordered_json();
        entry["key_forgotten"] = key_forgotten_by_disconnect();
      } else {
        error = result.error().message;
      }
    } else {
      auto result = restore_tool(client->id, keep ? std::optional(true) : std::nullopt);
      if (result) {
        text = first_letter_small(result->detail);
        entry["status"] = "restored";
        entry["restored_from"] = result->backup_path ? ordered_json(*result->backup_path) : ordered_json();
      } else {
        error = result.error().message;
      }
    }
    if (error) {
      failed = true;
      entry["status"] = "failed";
      entry["error"] = *error;
    } else {
      entry["detail"] = text;
    }
    if (as_json) {
      all.push_back(std::move(entry));
    } else if (error) {
      std::fprintf(stderr, "%s: failed: %s\n", label.c_str(), error->c_str());
    } else {
      std::printf("%s: %s\n", label.c_str(), text.c_str());
    }
    std::fflush(stdout);
  }
  if (as_json) print_json(all);
  return failed ? kFailed : 0;
}

// The previews `restore CLIENT --dry-run` prints, each under its client's name.
int preview_restore_all(bool keep, bool as_json) {
  ordered_json all = ordered_json::array();
  bool failed = false;
  const bool colour = platform::is_terminal(platform::Stream::Out);
  for (const auto& [client, kept] : restorable_clients()) {
    const std::string label(client->label);
    ordered_json entry{{"tool", std::string(client->id)}, {"label", label}};
    if (!as_json) write_line("== " + label + " ==", "\n", colour ? kBold : nullptr);
    if (!kept) {
      entry["status"] = "skipped";
      if (!as_json) std::printf("Nothing kept to restore\n");
    } else if (auto preview = preview_restore(*client, keep)) {
      entry["status"] = "previewed";
      if (!as_json) print_files(preview->shown);
      entry["preview"] = std::move(preview->preview);
    } else {
      failed = true;
      entry["status"] = "failed";
      entry["error"] = preview.error().message;
      if (!as_json) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s: failed: %s\n", label.c_str(), preview.error().message.c_str());
      }
    }
    std::fflush(stdout);
    all.push_back(std::move(entry));
  }
  if (as_json) print_json(all);
  return failed ? kFailed : 0;
}

int print_history(const Client& client, bool as_json) {
  auto versions = client_versions(client.id);
  if (!versions) return fail(versions.error().message);
  if (as_json) {
    ordered_json all = ordered_json::array();
    for (const auto& version : *versions) all.push_back(to_json(version));
    print_json(all);
    return 0;
  }
  if (versions->empty()) {
    std::printf("Nothing kept for %s\n", std::string(client.label).c_str());
    return 0;
  }
  const bool colour = platform::is_terminal(platform::Stream::Out);
  std::size_t width = 0;
  for (const auto& version : *versions) width = std::max(width, version.id.size());
  for (const auto& version : *versions) {
    std::string line = version.id + std::string(width - version.id.size(), ' ') + "  " +
                       version.time + "  " + version.action.value_or("-");
    write_line(line, "\n", colour ? kBold : nullptr);
    for (const auto& file : version.files) {
      std::printf("  %s%s%s\n", path_text(file.path).c_str(), file.exists ? "" : "  (did not exist)",
                  file.same_as_current ? "  (same as now)" : "");
    }
  }
  return 0;
}

int print_status(bool as_json) {
  auto rows = tool_statuses();
  if (as_json) {
    ordered_json all = ordered_json::array();
    for (const auto& row : rows) all.push_back(to_json(row));
    print_json(all);
    return 0;
  }
  if (!platform::is_terminal(platform::Stream::Out)) {
    // One line per client for scripts: id, two words, the file.
    for (const auto& row : rows) {
      std::printf("%s\t%s\t%s\t%s\n", row.id.c_str(),
                  row.installed ? "installed" : "not-installed",
                  row.configured ? "connected" : "not-connected", row.config_path.c_str());
    }
    return 0;
  }
  std::size_t width = std::string_view("Client").size();
  for (const auto& row : rows) width = std::max(width, row.label.size());
  auto cell = [](bool value) {
    return value ? std::string("\x1b[32m") + "yes" + "\x1b[0m" : std::string("\x1b[2m") + "no " + "\x1b[0m";
  };
  std::printf("\x1b[1m%-*s  Installed  Connected  Configuration file\x1b[0m\n",
              static_cast<int>(width), "Client");
  for (const auto& row : rows) {
    std::printf("%-*s  %s        %s        %s\n", static_cast<int>(width), row.label.c_str(),
                cell(row.installed).c_str(), cell(row.configured).c_str(),
                row.config_path.c_str());
  }
  return 0;
}

// The elapsed time on standard error while `work` runs, when that is a terminal.
template <class Work>
auto with_progress(const std::string& what, Work work) {
  if (!platform::is_terminal(platform::Stream::Err)) return work();
  std::mutex mutex;
  std::condition_variable done_changed;
  bool done = false;
  std::thread ticker([&] {
    const auto start = std::chrono::steady_clock::now();
    std::unique_lock lock(mutex);
    do {
      auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::steady_clock::now() - start)
                         .count();
      std::fprintf(stderr, "\r%s %lld:%02lld ", what.c_str(), static_cast<long long>(seconds / 60),
                   static_cast<long long>(seconds % 60));
      std::fflush(stderr);
    } while (!done_changed.wait_for(lock, std::chrono::seconds(1), [&] { return done; }));
    std::fprintf(stderr, "\r\x1b[K");
    std::fflush(stderr);
  });
  // Stops the ticker however `work` ends; a joinable thread at unwinding would abort.
  struct StopTicker {
    std::mutex& mutex;
    std::condition_variable& changed;
    bool& done;
    std::thread& ticker;
    ~StopTicker() {
      {
        std::lock_guard lock(mutex);
        done = true;
      }
      changed.notify_one();
      ticker.join();
    }
  } stop{mutex, done_changed, done, ticker};
  auto result = work();
  return result;
}

std::atomic<bool> g_stop{false};

// One line to standard error (the journal under systemd) for each thing worth telling.
void tell(const std::string& line) {
  std::fprintf(stderr, "watch: %s\n", line.c_str());
  std::fflush(stderr);
}

int watch(int interval_seconds) {
  platform::stop_on_request(g_stop);
  // Read once: a service gets its key from its unit's environment, and it is never stored.
  std::optional<std::string> key;
  if (auto given = platform::env(kApiKeyVariable); given && !is_blank(*given)) key = trim(*given);
  tell("keeping Codex connected, checking every " + std::to_string(interval_seconds) +
       (interval_seconds == 1 ? " second" : " seconds") + "; the key comes from " +
       (key ? std::string(kApiKeyVariable) : std::string("the saved key")));
  keep_codex_connected(g_stop, std::chrono::seconds(interval_seconds), key, tell);
  return 0;
}

}  // namespace

int run_people_commands(int argc, char** argv) {
  CLI::App app{"Points AI coding clients at the Korvel gateway and puts their files back.",
               "korvel-connector-cli"};
  app.require_subcommand(1);

  bool as_json = false;
  std::string client_name;
  std::string model;
  std::string base_url;
  bool key_stdin = false;
  int interval = 20;
  int code = 0;

  auto* status = app.add_subcommand("status", "Shows the ten clients: installed, connected, file");
  status->add_flag("--json", as_json, "Prints the raw result as JSON");
  status->callback([&] { code = print_status(as_json); });

  bool dry_run = false;
  bool keep_changes = false;
  std::string version;
  const std::string dry_run_help = "Shows the changes as a diff and writes nothing";
  const std::string json_help = "Prints the raw result as JSON";
  // --json prints a preview here; the actions themselves print text.
  auto add_dry_run = [&](CLI::App* sub) {
    auto* dry = sub->add_flag("--dry-run", dry_run, dry_run_help);
    sub->add_flag("--json", as_json, json_help)->needs(dry);
  };
  auto add_keep_changes = [&](CLI::App* sub) {
    return sub->add_flag("--keep-changes", keep_changes,
                         "Takes back only the Korvel settings and keeps later changes");
  };

  // What can throw is read before the request is built: GCC 12 destroys members of an aggregate
  // that an exception left half built.
  auto codex_connect_preview = [&](const std::string& url) {
    std::string key = dry_run_key(key_stdin);
    std::string chosen = model_or_saved(model);
    return preview_change(
        {.action = "codex_connect", .api_key = std::move(key), .model = std::move(chosen), .base_url = url});
  };
  const std::string model_help = "The model: an id, or a name from the list below (default: the "
                                 "saved one, else " + std::string(kDefaultModel) + ")";
  auto codex_disconnect_or_preview = [&] {
    if (!dry_run) return codex_disconnect_now(keep_changes);
    return print_preview(preview_change({.action = "codex_disconnect"}), as_json,
                         keep_changes ? "keep_files" : "files");
  };

  auto* connect = app.add_subcommand("connect", "Points a client at the Korvel gateway");
  connect->add_option("CLIENT", client_name, "An id or the window's label")->required();
  connect->add_option("--model", model, model_help);
  connect->footer(models_footer());
  connect->add_flag("--key-stdin", key_stdin, "Reads the API key from standard input");
  add_dry_run(connect);
  connect->callback([&] {
    const Client& client = client_named(client_name);
    if (dry_run) {
      if (client.own_commands) {
        code = print_preview(codex_connect_preview(std::string(gateway_base_url())), as_json);
        return;
      }
      std::string key = dry_run_key(key_stdin);
      std::string chosen = checked_model(model);
      code = print_preview(preview_change({.action = "configure",
                                           .tool = std::string(client.id),
                                           .api_key = std::move(key),
                                           .model = std::move(chosen)}),
                           as_json);
      return;
    }
    std::string key = api_key(key_stdin);
    if (client.own_commands) {
      code = codex_connect_with(std::string(gateway_base_url()), model_or_saved(model), key);
    } else {
      code = print_action(configure_tool(client.id, key, checked_model(model)));
    }
  });

  auto* restore = app.add_subcommand(
      "restore", "Puts a client's files back; files edited in place keep later changes");
  restore->add_option("CLIENT", client_name, "An id or the window's label");
  bool every_client = false;
  auto* all_flag = restore->add_flag(
      "--all", every_client, "Restores every client the connector wrote, in turn (not with CLIENT)");
  auto* keep_flag = add_keep_changes(restore);
  auto* to = restore
                  ->add_option("--to", version,
                               "Puts back this version (see history; first: byte for byte)")
                  ->type_name("VERSION");
  keep_flag->excludes(to);
  all_flag->excludes(to);
  restore->add_flag("--dry-run", dry_run, dry_run_help);
  restore->add_flag("--json", as_json, json_help + " (with --dry-run, --to or --all)");
  restore->callback([&] {
    if (every_client) {
      if (!client_name.empty()) throw UsageProblem{"restore takes CLIENT or --all, not both"};
      code = dry_run ? preview_restore_all(keep_changes, as_json)
                     : restore_all(keep_changes, as_json);
      return;
    }
    if (client_name.empty()) throw UsageProblem{"restore needs CLIENT or --all"};
    const Client& client = client_named(client_name);
    const bool to_version = to->count() > 0;
    if (as_json && !dry_run && !to_version) throw UsageProblem{"--json needs --dry-run or --to"};
    const std::string id(client.id);
    if (to_version) {
      code = dry_run ? print_preview(preview_change({.action = "restore_version", .tool = id,
                                                     .version = version}),
                                     as_json)
                     : print_action(restore_version(id, version), as_json);
    } else if (dry_run) {
      auto preview = preview_restore(client, keep_changes);
      if (!preview) {
        code = fail(preview.error().message);
      } else if (as_json) {
        print_json(preview->preview);
      } else {
        print_files(preview->shown);
      }
    } else if (client.own_commands) {
      code = codex_disconnect_now(keep_changes);
    } else {
      code = print_action(restore_tool(id, keep_changes ? std::optional(true) : std::nullopt));
    }
  });

  auto* history = app.add_subcommand("history", "Lists the versions kept of a client's files");
  history->add_option("CLIENT", client_name, "An id or the window's label")->required();
  history->add_flag("--json", as_json, json_help);
  history->callback([&] { code = print_history(client_named(client_name), as_json); });

  auto* diff = app.add_subcommand("diff", "Shows what changed since a kept version");
  diff->add_option("CLIENT", client_name, "An id or the window's label")->required();
  diff->add_option("VERSION", version, "A version from history (default: first)");
  diff->add_flag("--json", as_json, json_help);
  diff->callback([&] {
    const Client& client = client_named(client_name);
    const std::string from = version.empty() ? std::string(kFirstVersion) : version;
    code = print_preview(version_changes(std::string(client.id), from), as_json);
  });

  auto* install = app.add_subcommand("install", "Installs a client with its own installer");
  install->add_option("CLIENT", client_name, "An id or the window's label")->required();
  install->callback([&] {
    const Client& client = client_named(client_name);
    code = print_action(with_progress("Installing " + std::string(client.label) + "...",
                                      [&] { return install_tool(client.id); }));
  });

  auto* codex = app.add_subcommand("codex", "Codex: connect, disconnect, status, preview");
  codex->require_subcommand(1);
  auto add_settings = [&](CLI::App* sub) {
    sub->add_option("--model", model, model_help);
    sub->footer(models_footer());
    sub->add_option("--base-url", base_url, "The gateway address (default: " +
                                                std::string(gateway_base_url()) + ")");
  };
  auto url_or_default = [&] { return base_url.empty() ? std::string(gateway_base_url()) : base_url; };
  auto* codex_connect_cmd = codex->add_subcommand("connect", "Connects Codex");
  add_settings(codex_connect_cmd);
  codex_connect_cmd->add_flag("--key-stdin", key_stdin, "Reads the API key from standard input");
  add_dry_run(codex_connect_cmd);
  codex_connect_cmd->callback([&] {
    code = dry_run ? print_preview(codex_connect_preview(url_or_default()), as_json)
                   : codex_connect_with(url_or_default(), model_or_saved(model), api_key(key_stdin));
  });
  auto* codex_disconnect_cmd = codex->add_subcommand("disconnect", "Puts config.toml back");
  add_keep_changes(codex_disconnect_cmd);
  add_dry_run(codex_disconnect_cmd);
  codex_disconnect_cmd->callback([&] { code = codex_disconnect_or_preview(); });
  codex->add_subcommand("status", "Shows Codex's connection")->callback([&] {
    CodexStatus s = codex_get_status();
    std::printf("Connected: %s\nModel: %s\nBase URL: %s\nConfiguration file: %s\nCan restore: %s\n",
                yes_no(s.connected), s.model.value_or("-").c_str(),
                s.base_url.value_or("-").c_str(), s.config_path.c_str(), yes_no(s.can_restore));
  });
  auto* preview = codex->add_subcommand("preview", "Shows the block connect writes, key masked");
  add_settings(preview);
  preview->add_flag("--key-stdin", key_stdin, "Reads the API key from standard input");
  preview->callback([&] {
    auto text = codex_preview(url_or_default(), model_or_saved(model), dry_run_key(key_stdin));
    if (!text) {
      code = fail(text.error().message);
      return;
    }
    std::printf("%s", text->c_str());
  });

  auto* key = app.add_subcommand("key", "The saved API key: set, forget, show");
  key->require_subcommand(1);
  key->add_subcommand("set", "Saves the key read from standard input")->callback([&] {
    std::string given = read_key_input();
    if (given.empty()) throw UsageProblem{"key set: standard input holds no key"};
    if (auto checked = check_api_key(given); !checked) {
      code = fail(checked.error().message);
      return;
    }
    if (auto stored = store_api_key(given); !stored) {
      code = store_unavailable(stored.error());
      return;
    }
    std::printf("Key saved: %s\n", mask_api_key(given).c_str());
  });
  key->add_subcommand("forget", "Removes the saved key")->callback([&] {
    auto removed = remove_saved_api_key();
    if (!removed) {
      code = store_unavailable(removed.error());
      return;
    }
    std::printf("%s\n", *removed ? "Key forgotten" : "No saved key");
  });
  key->add_subcommand("show", "Shows the saved key, masked")->callback([&] {
    auto saved = read_saved_api_key();
    if (!saved) {
      code = store_unavailable(saved.error());
      return;
    }
    std::printf("%s\n", *saved ? mask_api_key(**saved).c_str() : "No saved key");
  });

  auto* watch_cmd = app.add_subcommand("watch", "Keeps Codex connected until SIGTERM or SIGINT");
  watch_cmd->add_option("--interval", interval, "Seconds between passes (default 20)")
      ->check(CLI::Range(1, 86400));
  watch_cmd->callback([&] { code = watch(interval); });

  if (auto problem = unknown_command(app, argc, argv)) return usage_error(*problem);
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    return usage_error(parse_problem(app, e));
  } catch (const UsageProblem& problem) {
    return usage_error(problem);
  } catch (const Failure& failure) {
    return fail(failure.message);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  return code;
}

}  // namespace korvel::cli
