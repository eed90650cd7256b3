#pragma once
// Each command for people, added to the parser with its options and what it does.
#include <string>

#include "clients/client.hpp"

namespace CLI {
class App;
}  // namespace CLI

namespace korvel::cli {

// What the command line said, filled in by the parser; `code` is the command's exit status.
struct Options {
  bool as_json = false;
  bool dry_run = false;
  bool keep_changes = false;
  bool discard_changes = false;
  bool every_client = false;
  bool key_stdin = false;
  bool fresh = false;
  bool install = false;
  std::string client_name;
  std::vector<std::string> client_names;
  std::string model;
  std::string base_url;
  std::string version;
  int interval = 20;
  int code = 0;
};

// The client a name stands for: an id, a label, a common name; else a usage problem.
const Client& client_named(const std::string& name);

void add_status(CLI::App& app, Options& options);
void add_connect(CLI::App& app, Options& options);
void add_restore(CLI::App& app, Options& options);
void add_history(CLI::App& app, Options& options);
void add_diff(CLI::App& app, Options& options);
void add_install(CLI::App& app, Options& options);
void add_codex(CLI::App& app, Options& options);
void add_key(CLI::App& app, Options& options);
void add_watch(CLI::App& app, Options& options);
void add_check(CLI::App& app, Options& options);

}  // namespace korvel::cli
