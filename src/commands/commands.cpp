/*
 * Maps command names to typed backend calls in two stages. Preparing looks the name up, checks the
 * JSON arguments and copies them into a closure; running that closure does the work and turns its
 * result into JSON text or an error text. The split lets a caller learn of bad arguments and of
 * the wanted thread before the command's action starts. The table is the shared centre, and the
 * argument readers for actions that can be previewed serve both the command and its preview, so
 * the two accept the same input.
 */
#include "commands/commands.hpp"

#include <exception>
#include <map>
#include <optional>
#include <set>

#include "base/api_key.hpp"
#include "base/constants.hpp"
#include "base/text.hpp"
#include "actions/client_check.hpp"
#include "actions/codex.hpp"
#include "actions/configure.hpp"
#include "actions/history.hpp"
#include "actions/install.hpp"
#include "actions/key_check.hpp"
#include "clients/known_keys.hpp"
#include "actions/preview.hpp"
#include "clients/records.hpp"
#include "actions/restore.hpp"
#include "actions/status.hpp"
#include "store/preferences.hpp"

namespace korvel {

namespace {

using json = nlohmann::json;
using Body = std::function<Result<ordered_json>()>;

// Invalid UTF-8 inside a result is replaced instead of throwing, so one bad byte does not cost the
// whole answer.
std::string dump(const ordered_json& value) {
  return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

// An empty string stays "" and is not turned into null, so the receiver can tell it from an absent
// value.
ordered_json string_or_null(const std::optional<std::string>& value) {
  return value ? ordered_json(*value) : ordered_json(nullptr);
}

// Reads one command's arguments; every failure names the argument and the command.
class Args {
 public:
  // Keeps a view and a reference, not copies: the name and the object must outlive this reader.
  // Closures that run later must therefore own the values they take from it.
  Args(std::string_view command, const json& object) : command_(command), object_(object) {}

  // Absent, null and any other type fail alike. An empty string passes, so whether it makes sense
  // is left to the command's body.
  std::expected<std::string, PrepareFailure> required(const char* name) const {
    auto it = object_.find(name);
    if (it == object_.end() || !it->is_string()) {
      return std::unexpected(PrepareFailure{
          PrepareError::BadArgument, std::string("Command ") + std::string(command_) +
                                          " needs the argument " + name + " as a string"});
    }
    return it->get<std::string>();
  }

  // Absent or null: nullopt; otherwise a boolean.
  std::expected<std::optional<bool>, PrepareFailure> optional_bool(const char* name) const {
    auto it = object_.find(name);
    if (it == object_.end() || it->is_null()) return std::optional<bool>();
    // Nothing is converted: 0 or the string "false" is an error here, not false.
    if (!it->is_boolean()) return std::unexpected(type_error(name, "a boolean or null"));
    return std::optional<bool>(it->get<bool>());
  }

  // What a preview saw: each path with the SHA-256 of its bytes, or null when it was absent.
  std::expected<std::optional<ExpectedFiles>, PrepareFailure> expect() const {
    auto it = object_.find("expect");
    // No "expect" gives nullopt, whereas an empty object gives a present but empty map. The two
    // stay distinct on their way to the action.
    if (it == object_.end() || it->is_null()) return std::optional<ExpectedFiles>();
    if (!it->is_object()) return std::unexpected(type_error("expect", "an object or null"));
    ExpectedFiles files;
    for (const auto& [path, hash] : it->items()) {
      // {"a": null, "b": "ab12"} becomes a → nullopt and b → "ab12". The hash text is taken as it
      // is; its length and digits are not checked here.
      if (hash.is_null()) {
        files[path] = std::nullopt;
      } else if (hash.is_string()) {
        files[path] = hash.get<std::string>();
      } else {
        return std::unexpected(type_error("expect", "an object of strings or nulls"));
      }
    }
    return std::optional<ExpectedFiles>(std::move(files));
  }

  // Absent or null take the default; a string passes as it is, untrimmed.
  std::expected<std::string, PrepareFailure> optional(const char* name,
                                                      std::string_view fallback) const {
    auto it = object_.find(name);
    // The fallback stands in only for absent or null. With "model": "" the caller gets the empty
    // string, not the default model.
    if (it == object_.end() || it->is_null()) return std::string(fallback);
    if (!it->is_string()) {
      return std::unexpected(PrepareFailure{
          PrepareError::BadArgument, std::string("Command ") + std::string(command_) +
                                          " takes the argument " + name +
                                          " as a string or null"});
    }
    return it->get<std::string>();
  }

 private:
  // For example: "Command codex_connect takes the argument expect as an object or null".
  PrepareFailure type_error(const char* name, const char* kind) const {
    return {PrepareError::BadArgument, std::string("Command ") + std::string(command_) +
                                           " takes the argument " + name + " as " + kind};
  }

  std::string_view command_;
  const json& object_;
};

// The thread says where the body is to run; prepare runs earlier, on whichever thread reads the
// arguments. It must only check and copy, leaving the command's effects to the Body it returns.
struct Entry {
  CommandThread thread;
  std::function<std::expected<Body, PrepareFailure>(const Args&)> prepare;
};

// A body without arguments.
Entry plain(CommandThread thread, std::function<Result<ordered_json>()> body) {
  // The arguments are ignored, not refused, so a command made this way accepts any object, even
  // one with unknown members.
  return {thread, [body](const Args&) -> std::expected<Body, PrepareFailure> { return body; }};
}

// Carries an error through unchanged and otherwise picks the to_json overload for T, so a type
// used here needs one.
template <class T>
Result<ordered_json> as_json(const Result<T>& result) {
  if (!result) return std::unexpected(result.error());
  return to_json(*result);
}

// A window-thread command that keeps its one required string argument; answers null.
Entry keeping(const char* name, Status (*keep)(std::string_view)) {
  // The name is captured as a bare pointer and read at each later call, so it must live as long as
  // the table. String literals, which the table passes, do.
  return {CommandThread::Window, [name, keep](const Args& args) -> std::expected<Body, PrepareFailure> {
            auto value = args.required(name);
            if (!value) return std::unexpected(value.error());
            // The body holds its own copy of the string, because the argument object may be gone
            // by the time it runs.
            return [value = *value, keep]() -> Result<ordered_json> {
              if (auto done = keep(value); !done) return std::unexpected(done.error());
              return ordered_json(nullptr);
            };
          }};
}

// A worker command whose only argument is the required string `tool`.
Entry tool_command(Result<ToolActionResult> (*body)(std::string_view)) {
  return {CommandThread::Worker, [body](const Args& args) -> std::expected<Body, PrepareFailure> {
            auto tool = args.required("tool");
            if (!tool) return std::unexpected(tool.error());
            // Captures the function pointer and an owned copy of the tool name. The name is not
            // checked against known tools at this stage; only its type is.
            return [body, tool = *tool]() { return as_json(body(tool)); };
          }};
}

// The three optional Codex settings, with the defaults of codex_connect.
struct CodexArgs {
  std::string url;
  std::string model;
  std::string key;
};

// Stops at the first argument of the wrong type, in the order URL, model, key. An empty object is
// enough to succeed: it yields the gateway's base URL, kDefaultModel and an empty key.
std::expected<CodexArgs, PrepareFailure> codex_args(const Args& args) {
  auto url = args.optional("openaiBaseUrl", gateway_base_url());
  if (!url) return std::unexpected(url.error());
  auto model = args.optional("model", kDefaultModel);
  if (!model) return std::unexpected(model.error());
  auto key = args.optional("apiKey", "");
  if (!key) return std::unexpected(key.error());
  return CodexArgs{*url, *model, *key};
}

// The arguments of each action, read alike by its command and by connector_preview_change.
struct ConfigureArgs {
  std::string tool;
  std::string key;
  std::string model;
};

// Unlike the Codex settings, nothing has a default here: all three must be strings, and the first
// one missing in the order tool, apiKey, model is the one reported.
std::expected<ConfigureArgs, PrepareFailure> configure_args(const Args& args) {
  auto tool = args.required("tool");
  if (!tool) return std::unexpected(tool.error());
  auto key = args.required("apiKey");
  if (!key) return std::unexpected(key.error());
  auto model = args.required("model");
  if (!model) return std::unexpected(model.error());
  return ConfigureArgs{*tool, *key, *model};
}

struct RestoreArgs {
  std::string tool;
  // Three states: true, false or not said. The unset state is passed on to restore_tool instead of
  // being settled here.
  std::optional<bool> keep;
};

std::expected<RestoreArgs, PrepareFailure> restore_args(const Args& args) {
  auto tool = args.required("tool");
  if (!tool) return std::unexpected(tool.error());
  auto keep = args.optional_bool("keep");
  if (!keep) return std::unexpected(keep.error());
  return RestoreArgs{*tool, *keep};
}

// A client's kept version: restore_version and diff_version.
struct VersionArgs {
  std::string tool;
  std::string version;
};

// The version must be a string; a JSON number is refused even if its digits would match.
std::expected<VersionArgs, PrepareFailure> version_args(const Args& args) {
  auto tool = args.required("tool");
  if (!tool) return std::unexpected(tool.error());
  auto version = args.required("version");
  if (!version) return std::unexpected(version.error());
  return VersionArgs{*tool, *version};
}

// codex_disconnect's only argument.
std::expected<std::optional<bool>, PrepareFailure> disconnect_keep(const Args& args) {
  // Returned still optional, since its two users differ: the command turns an unset value into
  // false, while the preview passes it on unset.
  return args.optional_bool("keep");
}

// The request of connector_preview_change for a known action.
std::expected<PreviewRequest, PrepareFailure> preview_request(const Args& args,
                                                              const std::string& action) {
  // Only the fields of the given action are filled in below; the others keep the defaults of
  // PreviewRequest.
  PreviewRequest request{.action = action};
  if (action == "configure") {
    auto configure = configure_args(args);
    if (!configure) return std::unexpected(configure.error());
    request.tool = configure->tool;
    request.api_key = configure->key;
    request.model = configure->model;
  } else if (action == "restore") {
    auto restore = restore_args(args);
    if (!restore) return std::unexpected(restore.error());
    request.tool = restore->tool;
    request.keep = restore->keep;
  } else if (action == "restore_version") {
    auto version = version_args(args);
    if (!version) return std::unexpected(version.error());
    request.tool = version->tool;
    request.version = version->version;
  } else if (action == "codex_connect") {
    auto codex = codex_args(args);
    if (!codex) return std::unexpected(codex.error());
    request.base_url = codex->url;
    request.model = codex->model;
    request.api_key = codex->key;
  } else {
    auto keep = disconnect_keep(args);
    if (!keep) return std::unexpected(keep.error());
    request.keep = *keep;
  }
  return request;
}

// Built once, on the first call, and shared from then on; the language makes that initialisation
// safe between threads. std::less<> lets find take a string_view without building a std::string,
// and the map's order also sets the order of command_names.
const std::map<std::string, Entry, std::less<>>& table() {
  static const std::map<std::string, Entry, std::less<>> entries = {
      {"set_ui_language", keeping("lang", set_ui_language)},
      {"saved_ui_language",
       plain(CommandThread::Window,
             []() -> Result<ordered_json> { return string_or_null(saved_ui_language()); })},
      {"saved_korvel_model",
       plain(CommandThread::Window,
             []() -> Result<ordered_json> { return string_or_null(saved_korvel_model()); })},
      // The window's model, kept after each connect; the page starts with it.
      {"remember_korvel_model", keeping("model", remember_ui_model)},
      {"saved_ui_model",
       plain(CommandThread::Window,
             []() -> Result<ordered_json> { return string_or_null(saved_ui_model()); })},
      {"saved_korvel_api_key",
       plain(CommandThread::Window,
             []() -> Result<ordered_json> { return string_or_null(saved_korvel_api_key()); })},
      // The window remembers the key after any connect; only Codex connect saves it itself.
      // Like that save, a store that cannot be reached is not the caller's failure.
      {"remember_korvel_api_key",
       {CommandThread::Window,
        [](const Args& args) -> std::expected<Body, PrepareFailure> {
          auto key = args.required("apiKey");
          if (!key) return std::unexpected(key.error());
          return [key = *key]() -> Result<ordered_json> {
            // A key that read_api_key does not accept is not stored, and the answer is null all
            // the same. The caller therefore cannot tell from the answer whether anything was
            // saved.
            if (read_api_key(key)) (void)store_api_key(key);
            return ordered_json(nullptr);
          };
        }}},
      {"forget_korvel_api_key",
       plain(CommandThread::Window, []() -> Result<ordered_json> {
         forget_api_key();
         return ordered_json(nullptr);
       })},
      {"default_korvel_model",
       plain(CommandThread::Window,
             []() -> Result<ordered_json> { return ordered_json(std::string(kDefaultModel)); })},
      {"default_korvel_base_url",
       plain(CommandThread::Window,
             []() -> Result<ordered_json> { return ordered_json(std::string(gateway_base_url())); })},
      {"connector_configure_tool",
       {CommandThread::Worker,
        [](const Args& args) -> std::expected<Body, PrepareFailure> {
          auto configure = configure_args(args);
          if (!configure) return std::unexpected(configure.error());
          // Read after the action's own arguments, so when both are wrong the error names the
          // action's argument and not "expect".
          auto expect = args.expect();
          if (!expect) return std::unexpected(expect.error());
          // The init captures copy the values out of the expected wrappers, which are locals of
          // this lambda and end with it.
          return [configure = *configure, expect = *expect]() {
            return as_json(configure_tool(configure.tool, configure.key, configure.model, expect));
          };
        }}},
      {"connector_restore_tool",
       {CommandThread::Worker,
        [](const Args& args) -> std::expected<Body, PrepareFailure> {
          auto restore = restore_args(args);
          if (!restore) return std::unexpected(restore.error());
          auto expect = args.expect();
          if (!expect) return std::unexpected(expect.error());
          // keep goes on as an optional, so restore_tool can tell an unset choice from false.
          return [restore = *restore, expect = *expect]() {
            return as_json(restore_tool(restore.tool, restore.keep, expect));
          };
        }}},
      {"connector_restore_version",
       {CommandThread::Worker,
        [](const Args& args) -> std::expected<Body, PrepareFailure> {
          auto version = version_args(args);
          if (!version) return std::unexpected(version.error());
          auto expect = args.expect();
          if (!expect) return std::unexpected(expect.error());
          return [version = *version, expect = *expect]() {
            return as_json(restore_version(version.tool, version.version, expect));
          };
        }}},
      {"connector_history",
       {CommandThread::Worker,
        [](const Args& args) -> std::expected<Body, PrepareFailure> {
          auto tool = args.required("tool");
          if (!tool) return std::unexpected(tool.error());
          return [tool = *tool]() -> Result<ordered_json> {
            auto versions = client_versions(tool);
            if (!versions) return std::unexpected(versions.error());
            // Starts as an empty array, so a client without versions answers [] and not null.
            ordered_json out = ordered_json::array();
            for (const auto& version : *versions) out.push_back(to_json(version));
            return out;
          };
        }}},
      {"connector_diff_version",
       {CommandThread::Worker,
        [](const Args& args) -> std::expected<Body, PrepareFailure> {
          auto version = version_args(args);
          if (!version) return std::unexpected(version.error());
          return [version = *version]() { return version_changes(version.tool, version.version); };
        }}},
      {"connector_preview_change",
       {CommandThread::Worker,
        [](const Args& args) -> std::expected<Body, PrepareFailure> {
          auto action = args.required("action");
          if (!action) return std::unexpected(action.error());
          // Guards preview_request, whose last branch does not check the action's name. The set
          // and those branches have to change together.
          static const std::set<std::string, std::less<>> kActions = {
              "configure", "restore", "restore_version", "codex_connect", "codex_disconnect"};
          if (!kActions.contains(*action)) {
            // People paste the key in the wrong place: the action may be it.
            auto key = args.optional("apiKey", "");
            // An unknown action is reported by the body and not as a failed preparation.
            // prepare_command thus succeeds for it, and the caller sees an ordinary command error
            // once the body runs. Both strings go to shown_argument, which decides the form in
            // which the action appears in the message.
            return [action = *action, key = key.value_or("")]() -> Result<ordered_json> {
              return std::unexpected(invalid("Unknown action: " + shown_argument(action, key)));
            };
          }
          // Each action takes its own arguments, with the defaults its command has.
          auto request = preview_request(args, *action);
          if (!request) return std::unexpected(request.error());
          return [request = *request]() { return preview_change(request); };
        }}},
      {"connector_install_tool", tool_command(install_tool)},
      // One turn of the client's own program through Korvel, after the key check.
      {"connector_check_tool",
       {CommandThread::Worker,
        [](const Args& args) -> std::expected<Body, PrepareFailure> {
          auto tool = args.required("tool");
          if (!tool) return std::unexpected(tool.error());
          // Key and model may be left out and then reach check_client as empty strings; unlike
          // codex_connect, no default model is filled in here.
          auto key = args.optional("apiKey", "");
          if (!key) return std::unexpected(key.error());
          auto model = args.optional("model", "");
          if (!model) return std::unexpected(model.error());
          return [tool = *tool, key = *key, model = *model]() { return as_json(check_client(tool, key, model)); };
        }}},
      // The key as given, else the saved one, against the gateway's model list.
      {"check_korvel_api_key",
       {CommandThread::Worker,
        [](const Args& args) -> std::expected<Body, PrepareFailure> {
          auto key = args.optional("apiKey", "");
          if (!key) return std::unexpected(key.error());
          return [key = *key]() { return as_json(check_korvel_api_key(key)); };
        }}},
      {"connector_tools_status",
       {CommandThread::Worker,
        [](const Args& args) -> std::expected<Body, PrepareFailure> {
          // Fresh probes every program again instead of taking the answers kept for unchanged ones.
          auto fresh = args.optional_bool("fresh");
          if (!fresh) return std::unexpected(fresh.error());
          // Absent or null counts as false, so a fresh probe has to be asked for explicitly.
          return [fresh = fresh->value_or(false)]() -> Result<ordered_json> {
            ordered_json rows = ordered_json::array();
            for (const auto& row : tool_statuses(fresh)) rows.push_back(to_json(row));
            return rows;
          };
        }}},
      {"codex_connect",
       {CommandThread::Window,
        [](const Args& args) -> std::expected<Body, PrepareFailure> {
          // The same reader serves codex_connect, codex_preview and the codex_connect case of
          // connector_preview_change, so a default changed there changes for all three.
          auto codex = codex_args(args);
          if (!codex) return std::unexpected(codex.error());
          auto expect = args.expect();
          if (!expect) return std::unexpected(expect.error());
          return [codex = *codex, expect = *expect]() {
            return as_json(codex_connect(codex.url, codex.model, codex.key, expect));
          };
        }}},
      {"codex_preview",
       {CommandThread::Window,
        [](const Args& args) -> std::expected<Body, PrepareFailure> {
          auto codex = codex_args(args);
          if (!codex) return std::unexpected(codex.error());
          return [codex = *codex]() -> Result<ordered_json> {
            auto text = codex_preview(codex.url, codex.model, codex.key);
            if (!text) return std::unexpected(text.error());
            // The preview is plain text and is wrapped as one JSON string; quotes and line breaks
            // in it are escaped when the result is dumped.
            return ordered_json(*text);
          };
        }}},
      {"codex_disconnect",
       {CommandThread::Window,
        [](const Args& args) -> std::expected<Body, PrepareFailure> {
          auto keep = disconnect_keep(args);
          if (!keep) return std::unexpected(keep.error());
          auto expect = args.expect();
          if (!expect) return std::unexpected(expect.error());
          // An unset keep is settled as false here, before the call.
          return [keep = keep->value_or(false), expect = *expect]() -> Result<ordered_json> {
            auto restored = codex_disconnect(keep, expect);
            if (!restored) return std::unexpected(restored.error());
            // Success has two forms: a string when codex_disconnect returned one, and null when it
            // returned none.
            return string_or_null(*restored);
          };
        }}},
      {"codex_get_status",
       plain(CommandThread::Window, []() -> Result<ordered_json> { return to_json(codex_get_status()); })},
  };
  return entries;
}

// The one place where a result becomes text. The dump sits inside the try as well, so an exception
// from the body or from writing its JSON comes back as an error text instead of reaching the
// caller. Of a failed Result only the message is kept.
CommandOutcome run_body(const Body& body) {
  try {
    auto result = body();
    if (!result) return std::unexpected(result.error().message);
    return dump(*result);
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  } catch (...) {
    return std::unexpected(std::string("The command failed unexpectedly"));
  }
}

std::expected<PreparedCommand, PrepareFailure> prepare(std::string_view name, const json& args) {
  // The checks run in a fixed order: name, shape of the arguments, then the single arguments. An
  // unknown name sent with an array is therefore reported as UnknownCommand, not NotAnObject.
  auto it = table().find(name);
  if (it == table().end()) {
    return std::unexpected(
        PrepareFailure{PrepareError::UnknownCommand, "Unknown command: " + shown_argument(name)});
  }
  if (!args.is_object()) {
    return std::unexpected(PrepareFailure{
        PrepareError::NotAnObject,
        "Arguments of " + std::string(name) + " must be a JSON object"});
  }
  // The Args here is a temporary that refers to name and args, and it ends with this statement.
  // The returned body must not hold on to it.
  auto body = it->second.prepare(Args(name, args));
  if (!body) return std::unexpected(body.error());
  // The thread is only reported, not enforced: whoever calls run has to be on the right one. The
  // body is copied into the closure, so the prepared command does not depend on the arguments any
  // more.
  return PreparedCommand{it->second.thread, [body = *body]() { return run_body(body); }};
}

}  // namespace

std::expected<PreparedCommand, PrepareFailure> prepare_command(std::string_view name,
                                                               std::string_view args_json) {
  // With exceptions turned off, broken or empty text gives a discarded value instead of throwing.
  // The parsed object is local and ends on return, which is why bodies own their strings.
  json args = json::parse(args_json, nullptr, false);
  // A broken text reads as no object; an unknown name is still said first.
  if (args.is_discarded()) args = nullptr;
  return prepare(name, args);
}

CommandOutcome invoke_command(std::string_view name, std::string_view args_json) {
  auto prepared = prepare_command(name, args_json);
  // The kind of failure is dropped here; a caller that must tell a usage error from a bad argument
  // should use prepare_command.
  if (!prepared) return std::unexpected(prepared.error().message);
  return prepared->run();
}

CommandOutcome invoke_command_object(std::string_view name, const nlohmann::json& args) {
  // Skips the parse and so hands the object's strings to the command unchanged, but the name and
  // argument checks are the same as for text.
  auto prepared = prepare(name, args);
  if (!prepared) return std::unexpected(prepared.error().message);
  return prepared->run();
}

std::vector<std::string> command_names() {
  std::vector<std::string> names;
  // The names come out sorted, since the table is an ordered map.
  for (const auto& [name, entry] : table()) names.push_back(name);
  return names;
}

}  // namespace korvel
