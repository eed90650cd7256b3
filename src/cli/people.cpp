#include "cli/people.hpp"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <mutex>
#include <optional>
#include <thread>

#include "base/constants.hpp"
#include "base/text.hpp"
#include "clients/codex/codex.hpp"
#include "clients/codex/watchdog.hpp"
#include "clients/configure.hpp"
#include "clients/install.hpp"
#include "clients/registry.hpp"
#include "clients/restore.hpp"
#include "clients/status.hpp"
#include "platform/console.hpp"
#include "platform/environment.hpp"
#include "store/preferences.hpp"

namespace korvel::cli {

namespace {

constexpr int kFailed = 1;
constexpr const char* kKeyVariable = "KORVEL_API_KEY";

// A usage problem found after parsing: the caller prints it with the usage text.
struct UsageProblem {
  std::string message;
};

int fail(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  return kFailed;
}

const Client& client_named(const std::string& name) {
  const Client* client = find_client_by_name(name);
  if (!client) {
    std::string ids;
    for (const Client* c : all_clients()) ids += (ids.empty() ? "" : ", ") + std::string(c->id);
    throw UsageProblem{"Unknown client: " + name + " (one of " + ids + ")"};
  }
  return *client;
}

std::string read_standard_input() {
  return std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
}

// --key-stdin, else the variable, else the saved key. Never an argument: other users of the
// machine can read a program's arguments.
std::string api_key(bool from_stdin) {
  if (from_stdin) {
    std::string key = trim(read_standard_input());
    if (key.empty()) throw UsageProblem{"--key-stdin: standard input holds no key"};
    return key;
  }
  if (auto key = platform::env(kKeyVariable); key && !is_blank(*key)) return trim(*key);
  if (auto key = saved_korvel_api_key(); key && !is_blank(*key)) return *key;
  throw UsageProblem{"No Korvel API key: pass --key-stdin, set KORVEL_API_KEY, or save one "
                     "with `key set`"};
}

std::string model_or_saved(const std::string& given) {
  if (!given.empty()) return given;
  return saved_korvel_model().value_or(std::string(kDefaultModel));
}

void print_action(const ToolActionResult& result) {
  std::printf("%s\n", result.detail.c_str());
  if (!result.config_path.empty()) std::printf("Configuration file: %s\n", result.config_path.c_str());
  if (result.backup_path) std::printf("Backup: %s\n", result.backup_path->c_str());
}

int print_action(const Result<ToolActionResult>& result) {
  if (!result) return fail(result.error().message);
  print_action(*result);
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

int codex_disconnect_now() {
  auto result = codex_disconnect();
  if (!result) return fail(result.error().message);
  if (*result) {
    std::printf("Codex disconnected; restored from %s\n", (*result)->c_str());
  } else {
    std::printf("Codex disconnected; there was nothing to restore\n");
  }
  return 0;
}

const char* yes_no(bool value) { return value ? "yes" : "no"; }

int print_status(bool as_json) {
  auto rows = tool_statuses();
  if (as_json) {
    ordered_json all = ordered_json::array();
    for (const auto& row : rows) all.push_back(to_json(row));
    std::printf("%s\n", all.dump(-1, ' ', false, ordered_json::error_handler_t::replace).c_str());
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

int watch(int interval_seconds) {
  platform::stop_on_request(g_stop);
  // Read once: a service gets its key from its unit's environment, and it is never stored.
  std::optional<std::string> key;
  if (auto given = platform::env(kKeyVariable); given && !is_blank(*given)) key = trim(*given);
  while (!g_stop) {
    try {
      watchdog_pass(key);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "watch: %s\n", e.what());
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(interval_seconds);
    while (!g_stop && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  return 0;
}

}  // namespace

int run_people_commands(int argc, char** argv, const std::function<int(const std::string&)>& usage) {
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

  auto* status = app.add_subcommand("status", "Shows the six clients: installed, connected, file");
  status->add_flag("--json", as_json, "Prints the raw result as JSON");
  status->callback([&] { code = print_status(as_json); });

  auto* connect = app.add_subcommand("connect", "Points a client at the Korvel gateway");
  connect->add_option("CLIENT", client_name, "An id or the window's label")->required();
  connect->add_option("--model", model, "The model (default: the saved one, else " +
                                            std::string(kDefaultModel) + ")");
  connect->add_flag("--key-stdin", key_stdin, "Reads the API key from standard input");
  connect->callback([&] {
    const Client& client = client_named(client_name);
    std::string key = api_key(key_stdin);
    if (client.own_commands) {
      code = codex_connect_with(std::string(gateway_base_url()), model_or_saved(model), key);
    } else {
      code = print_action(configure_tool(client.id, key, model_or_saved(model)));
    }
  });

  auto* restore = app.add_subcommand("restore", "Puts a client's files back as they were");
  restore->add_option("CLIENT", client_name, "An id or the window's label")->required();
  restore->callback([&] {
    const Client& client = client_named(client_name);
    code = client.own_commands ? codex_disconnect_now() : print_action(restore_tool(client.id));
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
    sub->add_option("--model", model, "The model (default: the saved one, else " +
                                          std::string(kDefaultModel) + ")");
    sub->add_option("--base-url", base_url, "The gateway address (default: " +
                                                std::string(gateway_base_url()) + ")");
  };
  auto url_or_default = [&] { return base_url.empty() ? std::string(gateway_base_url()) : base_url; };
  auto* codex_connect_cmd = codex->add_subcommand("connect", "Connects Codex");
  add_settings(codex_connect_cmd);
  codex_connect_cmd->add_flag("--key-stdin", key_stdin, "Reads the API key from standard input");
  codex_connect_cmd->callback(
      [&] { code = codex_connect_with(url_or_default(), model_or_saved(model), api_key(key_stdin)); });
  codex->add_subcommand("disconnect", "Puts config.toml back")->callback([&] {
    code = codex_disconnect_now();
  });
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
    auto text = codex_preview(url_or_default(), model_or_saved(model), api_key(key_stdin));
    if (!text) {
      code = fail(text.error().message);
      return;
    }
    std::printf("%s", text->c_str());
  });

  auto* key = app.add_subcommand("key", "The saved API key: set, forget, show");
  key->require_subcommand(1);
  key->add_subcommand("set", "Saves the key read from standard input")->callback([&] {
    std::string given = trim(read_standard_input());
    if (given.empty()) throw UsageProblem{"key set: standard input holds no key"};
    if (has_control_character(given)) {
      code = fail("Korvel API key contains a control character");
      return;
    }
    if (auto stored = store_api_key(given); !stored) {
      code = fail(stored.error().message);
      return;
    }
    std::printf("Key saved: %s\n", mask_api_key(given).c_str());
  });
  key->add_subcommand("forget", "Removes the saved key")->callback([&] {
    forget_api_key();
    std::printf("Key forgotten\n");
  });
  key->add_subcommand("show", "Shows the saved key, masked")->callback([&] {
    auto saved = saved_korvel_api_key();
    if (!saved) {
      code = fail("No saved key");
      return;
    }
    std::printf("%s\n", mask_api_key(*saved).c_str());
  });

  auto* watch_cmd = app.add_subcommand("watch", "Keeps Codex connected until SIGTERM or SIGINT");
  watch_cmd->add_option("--interval", interval, "Seconds between passes (default 20)")
      ->check(CLI::Range(1, 86400));
  watch_cmd->callback([&] { code = watch(interval); });

  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    return usage(e.what());
  } catch (const UsageProblem& problem) {
    return usage(problem.message);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  return code;
}

}  // namespace korvel::cli
