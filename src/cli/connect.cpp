#include "cli/connect.hpp"

#include <cstdio>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "base/constants.hpp"
#include "base/text.hpp"
#include "cli/command_call.hpp"
#include "cli/key_input.hpp"
#include "cli/print.hpp"
#include "cli/progress.hpp"
#include "clients/registry.hpp"

namespace korvel::cli {

namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

// "gpt-5-5 (GPT-5.5)": the id people type, and the catalog's name when it has one.
std::string model_text(const std::string& id) {
  for (const auto& model : kModels) {
    if (model.slug == id && model.display_name != id) {
      return id + " (" + std::string(model.display_name) + ")";
    }
  }
  return id;
}

// One line a file the connect wrote; none for a file it left as it was.
void print_changed_files(const ordered_json& files) {
  bool any = false;
  for (const auto& file : files) {
    const std::string change = file.value("change", "");
    const char* word = change == "create"   ? "Created"
                       : change == "delete" ? "Removed"
                       : change == "none"   ? nullptr
                                            : "Changed";
    if (!word) continue;
    any = true;
    std::printf("%s: %s\n", word, file.value("path", "").c_str());
  }
  if (!any) std::printf("No file needed a change\n");
}

void print_backup(const ordered_json& backup) {
  if (backup.is_string() && !backup.get_ref<const std::string&>().empty()) {
    std::printf("Backup: %s\n", backup.get_ref<const std::string&>().c_str());
  }
}

// "Claude Code configured" becomes "Claude Code installed and configured with the model ...";
// a detail that goes on ("; VS Code ripgrep ...") keeps the rest after the model.
std::string headline(std::string detail, const Client& client, bool installed,
                     const std::string& model) {
  const std::string configured = std::string(client.label) + " configured";
  const std::string with_model = " with the model " + model_text(model);
  if (!detail.starts_with(configured)) return detail + with_model;
  const std::string rest = detail.substr(configured.size());
  return std::string(client.label) + (installed ? " installed and configured" : " configured") +
         with_model + rest;
}

// Installs the client first when it is not installed; true when it did. A failed install
// stops the connect.
bool install_if_missing(const Client& client) {
  if (client.installer == Installer::None) return false;
  auto rows = call("connector_tools_status");
  if (!rows) throw Failure{rows.error()};
  for (const auto& row : *rows) {
    if (row.value("id", "") == client.id && row.value("installed", false)) return false;
  }
  auto installed = with_progress(install_step(client), [&] {
    return call("connector_install_tool", {{"tool", std::string(client.id)}});
  }, Off::PlainLine);
  if (!installed) throw Failure{installed.error()};
  return true;
}

// Asks for the plan first, then acts with `expect` from it: the files listed are those the
// action found, and a file that changed in between stops it.
Answer act_as_previewed(nlohmann::json args, const char* action, const char* command, ordered_json& files) {
  nlohmann::json request = args;
  request["action"] = action;
  auto preview = call("connector_preview_change", request);
  if (!preview) return preview;
  files = preview->at("files");
  args["expect"] = expect_from(files);
  return call(command, args);
}

template <class Work>
auto connecting(bool installed, Work work) {
  if (!installed) return work();
  return with_progress("Connecting" + std::string(kEllipsis), work, Off::PlainLine);
}

// A word a POSIX shell takes as it is; anything else goes in single quotes, where nothing is
// expanded and only a quote needs care. As the window's Copy button quotes it.
std::string posix_value(std::string_view value) {
  const bool plain = !value.empty() && value.find_first_not_of(
                                           "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                           "0123456789_.:/+=@-") == std::string_view::npos;
  if (plain) return std::string(value);
  std::string quoted = "'";
  for (char c : value) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// PowerShell expands `$` inside double quotes and ends a string at a typographic double quote
// too; a backtick makes each of them plain.
std::string powershell_value(std::string_view value) {
  std::string quoted = "\"";
  for (std::size_t i = 0; i < value.size(); ++i) {
    for (std::string_view special : {"\xE2\x80\x9C", "\xE2\x80\x9D", "\xE2\x80\x9E"}) {
      if (value.substr(i).starts_with(special)) quoted += '`';
    }
    if (value[i] == '`' || value[i] == '"' || value[i] == '$') quoted += '`';
    quoted += value[i];
  }
  return quoted + "\"";
}

// A line of a shell profile as the backend writes it, quoted for pasting: "export NAME=VALUE"
// or PowerShell's `$env:NAME = "VALUE"`. Nullopt for any other line.
std::optional<std::string> profile_line(std::string_view line) {
  if (line.starts_with("export ")) {
    line.remove_prefix(7);
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    return "export " + std::string(line.substr(0, equals + 1)) + posix_value(line.substr(equals + 1));
  }
  if (line.starts_with("$env:")) {
    const auto equals = line.find(" = ");
    if (equals == std::string_view::npos) return std::nullopt;
    std::string_view value = line.substr(equals + 3);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    return std::string(line.substr(0, equals + 3)) + powershell_value(value);
  }
  return std::nullopt;
}

// "Add to your shell profile: export A=1\nexport B=2": the sentence, then a line a variable.
bool print_profile_lines(const std::string& detail) {
  const auto first = detail.find("export ") != std::string::npos ? detail.find("export ")
                                                                  : detail.find("$env:");
  if (first == std::string::npos) return false;
  std::vector<std::string> lines;
  std::string_view rest = std::string_view(detail).substr(first);
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    auto quoted = profile_line(rest.substr(0, end));
    if (!quoted) return false;
    lines.push_back(std::move(*quoted));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  }
  std::printf("%s\n", trim(detail.substr(0, first)).c_str());
  for (const auto& line : lines) std::printf("%s\n", line.c_str());
  return true;
}

// A client the connector does not write: where to type what.
void print_manual_steps(const Client& client, const std::string& detail, const std::string& model) {
  if (print_profile_lines(detail)) return;
  if (client.id == "cline") {
    std::printf("In VS Code, open Cline's settings, choose the API provider \"OpenAI Compatible\" "
                "and type:\n");
  } else {
    std::printf("In the app's settings, choose an OpenAI-compatible provider and type:\n");
  }
  std::printf("  Base URL: %s\n  API key:  your Korvel API key\n  Model:    %s\n",
              std::string(gateway_base_url()).c_str(), model.c_str());
  if (client.id == "cline") std::printf("Cline keeps the key in VS Code's encrypted storage.\n");
}

// What Codex's connect, preview and dry run take. What can throw is read before the arguments
// are built.
nlohmann::json codex_settings(const Options& options, const std::string& url, std::string key) {
  std::string model = model_or_saved(options.model);
  return {{"openaiBaseUrl", url}, {"model", std::move(model)}, {"apiKey", std::move(key)}};
}

int print_codex_preview(const Options& options, const std::string& url) {
  nlohmann::json request = codex_settings(options, url, dry_run_key(options.key_stdin));
  request["action"] = "codex_connect";
  return print_preview(explained(call("connector_preview_change", request), "codex"), options.as_json);
}

}  // namespace

std::string install_step(const Client& client) {
  const std::string how = client.installer == Installer::VsCodeExtension ? " in VS Code" : " with npm";
  return "Installing " + std::string(client.label) + how + std::string(kEllipsis);
}

int codex_connect(const Options& options, const std::string& url) {
  if (options.dry_run) return print_codex_preview(options, url);
  nlohmann::json args = codex_settings(options, url, api_key(options.key_stdin));
  const Client& codex = *find_client("codex");
  const bool installed = options.install && install_if_missing(codex);
  ordered_json files;
  auto result = connecting(installed, [&] { return act_as_previewed(args, "codex_connect", "codex_connect", files); });
  result = explained(std::move(result), "codex");
  if (!result) return fail(result.error());
  std::printf("Codex %s with the model %s\n", installed ? "installed and connected" : "connected",
              model_text(result->at("model").get<std::string>()).c_str());
  print_changed_files(files);
  print_backup(result->at("backup_path"));
  return 0;
}

int codex_preview_block(const Options& options, const std::string& url) {
  auto text = call("codex_preview", codex_settings(options, url, dry_run_key(options.key_stdin)));
  if (!text) return fail(text.error());
  std::printf("%s", text->get_ref<const std::string&>().c_str());
  return 0;
}

int connect(const Options& options) {
  const Client& client = client_named(options.client_name);
  if (client.own_commands) return codex_connect(options, std::string(gateway_base_url()));
  std::string key = options.dry_run ? dry_run_key(options.key_stdin) : api_key(options.key_stdin);
  std::string model = checked_model(options.model);
  nlohmann::json args = {{"tool", std::string(client.id)}, {"apiKey", std::move(key)}, {"model", model}};
  if (options.dry_run) {
    args["action"] = "configure";
    return print_preview(explained(call("connector_preview_change", args), client.id), options.as_json);
  }
  const bool installed = options.install && install_if_missing(client);
  ordered_json files = ordered_json::array();
  auto result = connecting(installed, [&] {
    // A manual client's files are not the connector's to list.
    if (client.manual) return call("connector_configure_tool", args);
    return act_as_previewed(args, "configure", "connector_configure_tool", files);
  });
  result = explained(std::move(result), client.id);
  if (!result) return fail(result.error());
  const std::string detail = result->value("detail", "");
  if (client.manual) {
    if (installed) std::printf("%s installed\n", std::string(client.label).c_str());
    print_manual_steps(client, detail, model);
    return 0;
  }
  std::printf("%s\n", headline(detail, client, installed, model).c_str());
  print_changed_files(files);
  print_backup(result->at("backup_path"));
  return 0;
}

}  // namespace korvel::cli
