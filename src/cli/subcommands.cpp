/*
 * Registers the program's subcommands with CLI11 and carries out what they ask. The add_ functions
 * bind flags and arguments to fields of one shared Options and set a callback; parsing fills the
 * fields first, then the callback of the chosen subcommand runs and leaves its exit status in
 * options.code. The callbacks turn a client's name into a registry entry, send a named request
 * through `call` or a sibling such as restore_client, and hand the Answer to a printer that
 * returns the status. Mistakes in how a command was typed are thrown as UsageProblem. Bindings and
 * callbacks refer to the caller's Options, so it must outlive the parse.
 */
#include "cli/subcommands.hpp"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

#include "actions/client_check.hpp"
#include "actions/history.hpp"
#include "actions/key_check.hpp"
#include "base/api_key.hpp"
#include "base/constants.hpp"
#include "base/quoted_argument.hpp"
#include "cli/command_call.hpp"
#include "cli/connect.hpp"
#include "cli/key_input.hpp"
#include "cli/print.hpp"
#include "cli/progress.hpp"
#include "cli/restore.hpp"
#include "cli/usage.hpp"
#include "cli/watch.hpp"
#include "clients/codex/codex.hpp"
#include "clients/known_keys.hpp"
#include "clients/registry.hpp"
#include "platform/credential_store.hpp"
#include "store/preferences.hpp"

namespace korvel::cli {

namespace {

const std::string kDryRunHelp = "Shows the changes as a diff and writes nothing";
const std::string kJsonHelp = "Prints the raw result as JSON";
const std::string kClientHelp = "An id or the window's label";
const std::string kKeyStdinHelp = "Reads the API key from standard input";

}  // namespace

// Throws for an unknown name, so callers use the result unchecked. The reference is to the
// registry's own entry, which is why check_clients may keep its address.
const Client& client_named(const std::string& name) {
  if (const Client* client = find_client_by_name(name)) return *client;
  // Pairs each key a client answers to with that client's id, so a near miss on a label can lead
  // to the id as well.
  std::vector<std::pair<std::string, std::string>> names;
  for (const Client* c : all_clients()) {
    for (auto& key : client_name_keys(*c)) names.emplace_back(std::move(key), std::string(c->id));
  }
  // Text that may_quote turns down is not repeated in the error, and gets no near-miss hint
  // either.
  if (!may_quote(name)) {
    throw UsageProblem{"Unknown client: " + std::string(kNotShown)};
  }
  throw UsageProblem{"Unknown client: " + name, near_miss(client_name_key(name), names)};
}

namespace {

// The "list below" is the footer from models_footer(); a subcommand that uses this help has to set
// that footer too.
std::string model_help() {
  return "The model: an id, or a name from the list below (default: the saved one, else " +
         std::string(kDefaultModel) + ")";
}

// An empty base_url means that --base-url was not given.
std::string url_or_default(const Options& options) {
  return options.base_url.empty() ? std::string(gateway_base_url()) : options.base_url;
}

// --json prints a preview here; the actions themselves print text.
void add_dry_run(CLI::App* sub, Options& options) {
  auto* dry = sub->add_flag("--dry-run", options.dry_run, kDryRunHelp);
  // `needs` makes the parser refuse --json without --dry-run. The restore subcommand can't use
  // this helper, since its --json also goes with --to and --all; restore() checks that rule by
  // hand.
  sub->add_flag("--json", options.as_json, kJsonHelp)->needs(dry);
}

// Installing is asked for: npm and VS Code change the machine beyond the client's settings.
void add_install_first(CLI::App* sub, Options& options) {
  sub->add_flag("--install", options.install, "Installs the client first when it is not installed");
}

// Without either, a restore that would drop later changes asks first (not on a terminal: says
// so and writes nothing).
std::pair<CLI::Option*, CLI::Option*> add_keep_or_discard(CLI::App* sub, Options& options) {
  auto* keep = sub->add_flag("--keep-changes", options.keep_changes,
                             "Takes back only the Korvel settings and keeps later changes");
  auto* discard = sub->add_flag("--discard-changes", options.discard_changes,
                                "Puts the first state back, byte for byte; later changes stay in history");
  // CLI11 applies an exclusion in both directions, so one call covers either order of the two
  // flags.
  keep->excludes(discard);
  // Returned so that add_restore can exclude them from --to as well; `codex disconnect` has no
  // --to and ignores them.
  return {keep, discard};
}

// The parser refuses both flags together, so the order of the two tests doesn't matter.
Keeping keeping_of(const Options& options) {
  if (options.keep_changes) return Keeping::Changes;
  if (options.discard_changes) return Keeping::FirstState;
  return Keeping::ByDefault;
}

// A restore's dry run: the files the restore would write, or its whole preview with --json.
int print_restore_preview(const Client& client, const Options& options) {
  // Picking the files can fail even when the preview itself was answered: with --keep-changes and
  // no keep_files, the error is keep_error, also with --json. Nothing is asked here: without a
  // flag the default files are shown and the status is 0, even where the real restore would stop
  // with kNeedsChoice.
  auto preview = preview_restore(client, keeping_of(options));
  if (!preview) return fail(explained(preview.error(), client.id));
  if (options.as_json) {
    print_json(preview->preview);
  } else {
    print_files(preview->shown);
  }
  return 0;
}

// The version's time as history shows it, asked before the restore adds a version of its own.
std::optional<std::string> version_time(const Client& client, const std::string& id) {
  // The numbers of versions from the same second count from the newest. If the restore had already
  // added one at 10:30:05, an older version of 10:30:05 would turn into "10:30:05 (2)", which is
  // not what the person saw in the list.
  auto versions = call("connector_history", {{"tool", std::string(client.id)}});
  // A history that can't be read doesn't stop the restore; its message then keeps the version's
  // id.
  if (!versions) return std::nullopt;
  const std::vector<std::string> times = version_times(*versions);
  // version_times keeps the order of its input, so times[i] belongs to entry i.
  for (std::size_t i = 0; i < versions->size(); ++i) {
    if ((*versions)[i].value("version", "") == id) return times[i];
  }
  return std::nullopt;
}

// People know a version by its time, as history lists it; --json keeps the answer as it is.
int restore_version(const Client& client, const std::string& id, bool as_json) {
  // With --json no time is looked up, which saves the extra call and leaves the detail below
  // untouched.
  const std::optional<std::string> when = as_json ? std::nullopt : version_time(client, id);
  auto result = explained(call("connector_restore_version",
                               {{"tool", std::string(client.id)}, {"version", id}}),
                          client.id);
  // The detail is replaced only when it is exactly the expected sentence: for id "7", "Version 7
  // restored" becomes "Version of 2025-03-14 10:30:05 restored". A detail that says anything else
  // is printed as it came.
  if (result && when && result->value("detail", "") == "Version " + id + " restored") {
    (*result)["detail"] = "Version of " + *when + " restored";
  }
  return print_action(result, as_json);
}

// Sorts out what the parser leaves open: exactly one of CLIENT and --all, and what --json may go
// with. `to_version` comes from the option's count, not from whether options.version is empty.
int restore(const Options& options, bool to_version) {
  // Returns before the --json test below, because --all has a JSON answer with and without
  // --dry-run. The parser has already refused --all together with --to.
  if (options.every_client) {
    if (!options.client_name.empty()) throw UsageProblem{"restore takes CLIENT or --all, not both"};
    return options.dry_run ? preview_restore_all(keeping_of(options), options.as_json)
                           : restore_all(keeping_of(options), options.as_json);
  }
  if (options.client_name.empty()) throw UsageProblem{"restore needs CLIENT or --all"};
  const Client& client = client_named(options.client_name);
  // A plain restore of one client may ask questions and answers in text; restore_client has no
  // JSON form.
  if (options.as_json && !options.dry_run && !to_version) {
    throw UsageProblem{"--json needs --dry-run or --to"};
  }
  if (to_version) {
    nlohmann::json args = {{"tool", std::string(client.id)}, {"version", options.version}};
    if (!options.dry_run) return restore_version(client, options.version, options.as_json);
    // The preview takes the same arguments as the restore, plus the action that names it.
    args["action"] = "restore_version";
    return print_preview(explained(call("connector_preview_change", args), client.id), options.as_json);
  }
  if (!options.dry_run) return restore_client(client, keeping_of(options));
  return print_restore_preview(client, options);
}

const char* yes_no(bool value) { return value ? "yes" : "no"; }

// A null, or any other value that is not a string, shows as "-", so a status without a model still
// prints its line.
std::string text_or_dash(const ordered_json& value) {
  return value.is_string() ? value.get<std::string>() : std::string("-");
}

int codex_status() {
  auto s = call("codex_get_status");
  if (!s) return fail(s.error());
  std::printf("Connected: %s\nModel: %s\nBase URL: %s\nConfiguration file: %s\nCan restore: %s\n",
              yes_no(s->at("connected").get<bool>()), text_or_dash(s->at("model")).c_str(),
              text_or_dash(s->at("base_url")).c_str(),
              s->at("config_path").get<std::string>().c_str(),
              yes_no(s->at("can_restore").get<bool>()));
  return 0;
}

// The key commands say plainly that the store could not be asked; the window's never fail.
int store_unavailable(const Error& error) {
  // The sentence goes on with ". Use", so full stops and spaces at the end of the reason are cut:
  // "Access denied. " becomes "Access denied".
  std::string reason = error.kind == ErrorKind::Unavailable
                           ? "no Secret Service is running in this session"
                           : error.message;
  while (!reason.empty() && (reason.back() == '.' || reason.back() == ' ')) reason.pop_back();
  return fail("The credential store is not available: " + reason +
              ". Use KORVEL_API_KEY or --key-stdin instead.");
}

// Of the errors the first read can give, only Unavailable ends the command early; after another
// one the key is still read and the write decides. What gets stored is the result of read_api_key,
// not the raw input, and it is printed masked.
int key_set() {
  // Asked before the key is: a key typed for a store that cannot keep it is typed for nothing.
  if (auto reached = platform::credential_read(kCredentialService, kCredentialAccount);
      !reached && reached.error().kind == ErrorKind::Unavailable) {
    return store_unavailable(reached.error());
  }
  std::string given = read_key_input();
  if (given.empty()) throw UsageProblem{"key set: standard input holds no key"};
  auto key = read_api_key(given);
  if (!key) return fail(key.error().message);
  if (auto stored = store_api_key(*key); !stored) return store_unavailable(stored.error());
  std::printf("Key saved: %s\n", mask_api_key(*key).c_str());
  return 0;
}

// Having no saved key to remove is not a failure: it says so and exits 0. Only a store that
// returned an error gives a failing status.
int key_forget() {
  auto removed = remove_saved_api_key();
  if (!removed) return store_unavailable(removed.error());
  std::printf("%s\n", *removed ? "Key forgotten" : "No saved key");
  return 0;
}

// Two layers: the outer result says whether the store answered, the inner one whether it holds a
// key. An answer without a key also exits 0.
int key_show() {
  auto saved = read_saved_api_key();
  if (!saved) return store_unavailable(saved.error());
  std::printf("%s\n", *saved ? mask_api_key(**saved).c_str() : "No saved key");
  return 0;
}

}  // namespace

void add_status(CLI::App& app, Options& options) {
  auto* status = app.add_subcommand("status", "Shows the clients: installed, connected, file");
  status->add_flag("--json", options.as_json, kJsonHelp);
  status->add_flag("--fresh", options.fresh, "Runs every client's program again, even when it has not changed");
  // The flags are read inside the callback, after parsing; read out here they would still have
  // their values from before the parse.
  status->callback([&] {
    options.code = print_status(call("connector_tools_status", {{"fresh", options.fresh}}), options.as_json);
  });
}

void add_connect(CLI::App& app, Options& options) {
  auto* connect_cmd = app.add_subcommand("connect", "Points a client at the Korvel gateway");
  connect_cmd->add_option("CLIENT", options.client_name, kClientHelp)->required();
  connect_cmd->add_option("--model", options.model, model_help());
  connect_cmd->footer(models_footer());
  connect_cmd->add_flag("--key-stdin", options.key_stdin, kKeyStdinHelp);
  add_install_first(connect_cmd, options);
  add_dry_run(connect_cmd, options);
  // Calls the function connect; a local of that name would hide it, hence connect_cmd.
  connect_cmd->callback([&] { options.code = connect(options); });
}

void add_restore(CLI::App& app, Options& options) {
  auto* restore_cmd = app.add_subcommand(
      "restore", "Puts a client's files back; files edited in place keep later changes");
  // Not marked required, since --all can stand in for it; restore() throws when both or neither
  // are given.
  restore_cmd->add_option("CLIENT", options.client_name, kClientHelp);
  auto* all_flag = restore_cmd->add_flag(
      "--all", options.every_client,
      "Restores every client the connector wrote, in turn (not with CLIENT)");
  auto [keep_flag, discard_flag] = add_keep_or_discard(restore_cmd, options);
  auto* to = restore_cmd
                 ->add_option("--to", options.version,
                              "Puts back this version (see history; first: byte for byte)")
                 ->type_name("VERSION");
  // --to names one exact version of one client, so there is no choice left about later changes and
  // no sense in going through the other clients.
  keep_flag->excludes(to);
  discard_flag->excludes(to);
  all_flag->excludes(to);
  restore_cmd->add_flag("--dry-run", options.dry_run, kDryRunHelp);
  restore_cmd->add_flag("--json", options.as_json, kJsonHelp + " (with --dry-run, --to or --all)");
  // `to` is captured by value: the pointer variable ends with this function, while the option it
  // points to lives on in the app. Its count tells whether --to was typed at all.
  restore_cmd->callback([&options, to] { options.code = restore(options, to->count() > 0); });
}

void add_history(CLI::App& app, Options& options) {
  auto* history = app.add_subcommand("history", "Lists the versions kept of a client's files");
  history->add_option("CLIENT", options.client_name, kClientHelp)->required();
  history->add_flag("--json", options.as_json, kJsonHelp);
  history->callback([&] {
    // The name is resolved when the callback runs, so an unknown client leaves the parse as a
    // UsageProblem.
    const Client& client = client_named(options.client_name);
    options.code = print_history(
        explained(call("connector_history", {{"tool", std::string(client.id)}}), client.id),
        client.label, options.as_json);
  });
}

void add_diff(CLI::App& app, Options& options) {
  auto* diff = app.add_subcommand("diff", "Shows what changed since a kept version");
  diff->add_option("CLIENT", options.client_name, kClientHelp)->required();
  diff->add_option("VERSION", options.version, "A version from history (default: first)");
  diff->add_flag("--json", options.as_json, kJsonHelp);
  diff->callback([&] {
    const Client& client = client_named(options.client_name);
    // VERSION may be left out; the diff then starts from the first version kept.
    const std::string from = options.version.empty() ? std::string(kFirstVersion) : options.version;
    options.code = print_preview(
        explained(call("connector_diff_version", {{"tool", std::string(client.id)}, {"version", from}}),
                  client.id),
        options.as_json);
  });
}

void add_install(CLI::App& app, Options& options) {
  auto* install = app.add_subcommand("install", "Installs a client with its own installer");
  install->add_option("CLIENT", options.client_name, kClientHelp)->required();
  install->callback([&] {
    const Client& client = client_named(options.client_name);
    // The call runs on this thread while a second one draws the spinner. with_progress joins that
    // thread and clears its line before it returns, so the result is printed on a clean line. When
    // standard error is not a terminal, no progress is shown.
    options.code = print_action(with_progress(install_step(client), [&] {
      return call("connector_install_tool", {{"tool", std::string(client.id)}});
    }));
  });
}

void add_codex(CLI::App& app, Options& options) {
  auto* codex = app.add_subcommand("codex", "Codex: connect, disconnect, status, preview");
  // Exactly one of the subcommands below must follow; a bare `codex` is refused by the parser.
  codex->require_subcommand(1);
  // Shared by connect and preview, which bind the same fields; since one subcommand runs, they
  // can't overwrite each other. The lambda is used only while registering, so it may end with this
  // function.
  auto add_settings = [&](CLI::App* sub) {
    sub->add_option("--model", options.model, model_help());
    sub->footer(models_footer());
    sub->add_option("--base-url", options.base_url, "The gateway address (default: " +
                                                        std::string(gateway_base_url()) + ")");
  };
  auto* connect_cmd = codex->add_subcommand("connect", "Connects Codex");
  add_settings(connect_cmd);
  connect_cmd->add_flag("--key-stdin", options.key_stdin, kKeyStdinHelp);
  add_install_first(connect_cmd, options);
  add_dry_run(connect_cmd, options);
  connect_cmd->callback([&] {
    const std::string url = url_or_default(options);
    options.code = codex_connect(options, url);
  });
  auto* disconnect = codex->add_subcommand("disconnect", "Puts config.toml back");
  add_keep_or_discard(disconnect, options);
  add_dry_run(disconnect, options);
  disconnect->callback([&] {
    // This Client hides the outer `codex`, which is the parser's subcommand. Disconnecting goes
    // the same way as `restore codex`, so it too can ask first or return kNeedsChoice.
    const Client& codex = client_named("codex");
    options.code = options.dry_run ? print_restore_preview(codex, options)
                                   : restore_client(codex, keeping_of(options));
  });
  codex->add_subcommand("status", "Shows Codex's connection")->callback([&] {
    options.code = codex_status();
  });
  auto* preview = codex->add_subcommand("preview", "Shows the block connect writes, key masked");
  add_settings(preview);
  preview->add_flag("--key-stdin", options.key_stdin, kKeyStdinHelp);
  preview->callback([&] { options.code = codex_preview_block(options, url_or_default(options)); });
}

// A key check as the command table answered it.
KeyCheck key_check_of(const ordered_json& answer) {
  // `status` and `reason` may be null in the answer and then keep KeyCheck's defaults; `ok` and
  // `models` must be there, as `at` throws for a missing field.
  KeyCheck check{.ok = answer.at("ok").get<bool>()};
  if (answer.at("status").is_number_integer()) check.status = answer.at("status").get<int>();
  check.models = answer.at("models").get<std::vector<std::string>>();
  if (answer.at("reason").is_string()) check.reason = answer.at("reason").get<std::string>();
  return check;
}

// The gateway's model list with the key: exit 0 when it takes the key.
int key_check(const Options& options) {
  auto answer = call("check_korvel_api_key", {{"apiKey", api_key(options.key_stdin)}});
  // Only a call that failed ends here. A key that was turned down is still an answer, with `ok`
  // false, and is reported below.
  if (!answer) return fail(answer.error());
  const bool ok = answer->at("ok").get<bool>();
  if (options.as_json) {
    print_json(*answer);
  } else {
    // The sentence about a key that is not accepted goes to standard error; with --json the answer
    // goes to standard output either way, and the exit status tells the two apart.
    std::fprintf(ok ? stdout : stderr, "%s\n", key_check_text(key_check_of(*answer)).c_str());
  }
  return ok ? 0 : kFailed;
}

void add_key(CLI::App& app, Options& options) {
  auto* key = app.add_subcommand("key", "The saved API key: set, forget, show");
  key->require_subcommand(1);
  key->add_subcommand("set", "Saves the key read from standard input")->callback([&] {
    options.code = key_set();
  });
  key->add_subcommand("forget", "Removes the saved key")->callback([&] { options.code = key_forget(); });
  key->add_subcommand("show", "Shows the saved key, masked")->callback([&] {
    options.code = key_show();
  });
  auto* check = key->add_subcommand("check", "Asks Korvel whether it takes the key");
  check->add_flag("--key-stdin", options.key_stdin, kKeyStdinHelp);
  check->add_flag("--json", options.as_json, kJsonHelp);
  check->callback([&] { options.code = key_check(options); });
}

// What a check's answer says to people: the sentence for its reason, then the program's lines.
std::string check_sentence(const Client& client, const ordered_json& answer) {
  const std::string label(client.label);
  const std::string reason = answer.at("reason").get<std::string>();
  const std::string text = answer.at("text").get<std::string>();
  // The last line of the text: in "one\ntwo" the line feed is at 3, so it starts at 4 and is
  // "two". Without a line feed it is the whole text; when it is empty, "failed" stands without a
  // detail.
  const auto last = text.substr(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
  if (reason == "answered") {
    return label + " answered through Korvel in " + std::to_string(answer.at("seconds").get<long long>()) + " s";
  }
  if (reason == "timeout") return label + " did not answer within " + std::to_string(kClientCheckSeconds) + " s";
  if (reason == "failed") return last.empty() ? label + " failed" : label + " failed: " + last;
  if (reason == "no_answer") return label + " gave no answer";
  if (reason == "not_installed") return label + " is not installed";
  if (reason == "not_configured") return label + " is not connected to Korvel";
  // For other clients a key_only answer falls through to the sentence about the key.
  if (reason == "key_only" && client.installer == Installer::VsCodeExtension) {
    return label + " runs inside VS Code: the key works; send a message there to finish";
  }
  // `key` is read only here, after the reasons above have returned, so it has to hold a whole key
  // check just for those that remain.
  return key_check_text(key_check_of(answer.at("key")));  // refused, unreachable, the key alone
}

// Each client given, else every client with something to check, in the page's order.
int check_clients(const Options& options) {
  std::vector<const Client*> clients;
  if (options.client_names.empty()) {
    for (const Client* client : all_clients()) {
      // A client set up by hand is left out unless it has check arguments.
      if (client->manual && !client->check_arguments) continue;
      const ClientState state = client->state();
      const bool has_program = !client->program.empty() || !client->check_program.empty();
      // A client that is not connected still counts when it has a check_environment and a program
      // to run.
      if (state.configured || (client->check_environment && has_program)) clients.push_back(client);
    }
    if (clients.empty()) throw Failure{"No client is connected to check"};
  } else {
    // Every name is resolved before the first check, so a mistyped one stops the command before
    // any prompt is sent. Clients named here skip the filter above, and one named twice is checked
    // twice.
    for (const auto& name : options.client_names) clients.push_back(&client_named(name));
  }
  // Read once for the whole run, since standard input can't supply it again for the next client,
  // and only after the list of clients is settled.
  const std::string key = api_key(options.key_stdin);
  ordered_json all = ordered_json::array();
  bool failed = false;
  for (const Client* client : clients) {
    auto answer = call("connector_check_tool", {{"tool", std::string(client->id)}, {"apiKey", key}});
    if (!answer) {
      failed = true;
      if (!options.as_json) std::fprintf(stderr, "%s: %s\n", std::string(client->label).c_str(), answer.error().c_str());
      continue;
    }
    // Once set, `failed` stays set: a later client that answers does not undo it, and the loop
    // goes on through the rest.
    failed = failed || !answer->at("ok").get<bool>();
    if (options.as_json) {
      all.push_back(*answer);
      continue;
    }
    std::printf("%s\n", check_sentence(*client, *answer).c_str());
    const std::string text = answer->at("text").get<std::string>();
    if (answer->at("reason") == "answered" || answer->at("reason") == "failed" || answer->at("reason") == "timeout") {
      // Prints the text line by line, indented by two spaces. "a\n\nb" gives "a", an empty line
      // and "b"; a line feed at the end adds no further line, because `at` then equals the size.
      for (std::size_t at = 0; at < text.size();) {
        auto end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::printf("  %s\n", text.substr(at, end - at).c_str());
        at = end + 1;
      }
    }
    // A check can take long, so each result is shown as it comes, and in a pipe it keeps its place
    // among the errors on standard error.
    std::fflush(stdout);
  }
  if (options.as_json) print_json(all);
  return failed ? kFailed : 0;
}

void add_check(CLI::App& app, Options& options) {
  auto* check = app.add_subcommand("check", "Sends one short prompt to Korvel through each client");
  // Bound to a list, unlike CLIENT elsewhere, so several names may follow; none leaves it empty
  // and check_clients chooses.
  check->add_option("CLIENT", options.client_names, "Clients to check (default: every connected one)");
  check->add_flag("--key-stdin", options.key_stdin, kKeyStdinHelp);
  check->add_flag("--json", options.as_json, kJsonHelp);
  check->callback([&] { options.code = check_clients(options); });
}

void add_watch(CLI::App& app, Options& options) {
  auto* watch_cmd = app.add_subcommand("watch", "Keeps Codex connected until SIGTERM or SIGINT");
  // The 20 in the help is only text: the default is what options.interval holds before the parse,
  // and the two must be changed together. The range refuses 0 and negative values before watch
  // sees them.
  watch_cmd->add_option("--interval", options.interval, "Seconds between passes (default 20)")
      ->check(CLI::Range(1, 86400));
  watch_cmd->callback([&] { options.code = watch(options.interval); });
}

}  // namespace korvel::cli
