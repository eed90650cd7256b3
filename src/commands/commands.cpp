#include "commands/commands.hpp"

#include <exception>
#include <map>
#include <optional>

#include "base/constants.hpp"
#include "clients/codex/codex.hpp"
#include "clients/configure.hpp"
#include "clients/install.hpp"
#include "clients/records.hpp"
#include "clients/restore.hpp"
#include "clients/status.hpp"
#include "store/preferences.hpp"

namespace korvel {

namespace {

using json = nlohmann::json;
using Body = std::function<Result<ordered_json>()>;

std::string dump(const ordered_json& value) {
  return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

ordered_json string_or_null(const std::optional<std::string>& value) {
  return value ? ordered_json(*value) : ordered_json(nullptr);
}

// Reads one command's arguments; every failure names the argument and the command.
class Args {
 public:
  Args(std::string_view command, const json& object) : command_(command), object_(object) {}

  std::expected<std::string, PrepareFailure> required(const char* name) const {
    auto it = object_.find(name);
    if (it == object_.end() || !it->is_string()) {
      return std::unexpected(PrepareFailure{
          PrepareError::BadArgument, std::string("Command ") + std::string(command_) +
                                          " needs the argument " + name + " as a string"});
    }
    return it->get<std::string>();
  }

  // Absent or null take the default; a string passes as it is, untrimmed.
  std::expected<std::string, PrepareFailure> optional(const char* name,
                                                      std::string_view fallback) const {
    auto it = object_.find(name);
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
  std::string_view command_;
  const json& object_;
};

struct Entry {
  CommandThread thread;
  std::function<std::expected<Body, PrepareFailure>(const Args&)> prepare;
};

// A body without arguments.
Entry plain(CommandThread thread, std::function<Result<ordered_json>()> body) {
  return {thread, [body](const Args&) -> std::expected<Body, PrepareFailure> { return body; }};
}

template <class T>
Result<ordered_json> as_json(const Result<T>& result) {
  if (!result) return std::unexpected(result.error());
  return to_json(*result);
}

// A worker command whose only argument is the required string `tool`.
Entry tool_command(Result<ToolActionResult> (*body)(std::string_view)) {
  return {CommandThread::Worker, [body](const Args& args) -> std::expected<Body, PrepareFailure> {
            auto tool = args.required("tool");
            if (!tool) return std::unexpected(tool.error());
            return [body, tool = *tool]() { return as_json(body(tool)); };
          }};
}

// A Codex command that takes the three optional settings.
Entry codex_settings_command(std::function<Result<ordered_json>(const std::string&, const std::string&,
                                                                const std::string&)> body) {
  return {CommandThread::Window, [body](const Args& args) -> std::expected<Body, PrepareFailure> {
            auto url = args.optional("openaiBaseUrl", gateway_base_url());
            if (!url) return std::unexpected(url.error());
            auto model = args.optional("model", kDefaultModel);
            if (!model) return std::unexpected(model.error());
            auto key = args.optional("apiKey", "");
            if (!key) return std::unexpected(key.error());
            return [body, url = *url, model = *model, key = *key]() { return body(url, model, key); };
          }};
}

const std::map<std::string, Entry, std::less<>>& table() {
  static const std::map<std::string, Entry, std::less<>> entries = {
      {"set_ui_language",
       {CommandThread::Window,
        [](const Args& args) -> std::expected<Body, PrepareFailure> {
          auto lang = args.required("lang");
          if (!lang) return std::unexpected(lang.error());
          return [lang = *lang]() -> Result<ordered_json> {
            if (auto done = set_ui_language(lang); !done) return std::unexpected(done.error());
            return ordered_json(nullptr);
          };
        }}},
      {"saved_ui_language",
       plain(CommandThread::Window,
             []() -> Result<ordered_json> { return string_or_null(saved_ui_language()); })},
      {"saved_korvel_model",
       plain(CommandThread::Window,
             []() -> Result<ordered_json> { return string_or_null(saved_korvel_model()); })},
      {"saved_korvel_api_key",
       plain(CommandThread::Window,
             []() -> Result<ordered_json> { return string_or_null(saved_korvel_api_key()); })},
      {"default_korvel_model",
       plain(CommandThread::Window,
             []() -> Result<ordered_json> { return ordered_json(std::string(kDefaultModel)); })},
      {"default_korvel_base_url",
       plain(CommandThread::Window,
             []() -> Result<ordered_json> { return ordered_json(std::string(gateway_base_url())); })},
      {"connector_configure_tool",
       {CommandThread::Worker,
        [](const Args& args) -> std::expected<Body, PrepareFailure> {
          auto tool = args.required("tool");
          if (!tool) return std::unexpected(tool.error());
          auto key = args.required("apiKey");
          if (!key) return std::unexpected(key.error());
          auto model = args.required("model");
          if (!model) return std::unexpected(model.error());
          return [tool = *tool, key = *key, model = *model]() {
            return as_json(configure_tool(tool, key, model));
          };
        }}},
      {"connector_restore_tool", tool_command(restore_tool)},
      {"connector_install_tool", tool_command(install_tool)},
      {"connector_tools_status",
       plain(CommandThread::Worker,
             []() -> Result<ordered_json> {
               ordered_json rows = ordered_json::array();
               for (const auto& row : tool_statuses()) rows.push_back(to_json(row));
               return rows;
             })},
      {"codex_connect", codex_settings_command([](const std::string& url, const std::string& model,
                                                  const std::string& key) {
         return as_json(codex_connect(url, model, key));
       })},
      {"codex_preview", codex_settings_command([](const std::string& url, const std::string& model,
                                                  const std::string& key) -> Result<ordered_json> {
         auto text = codex_preview(url, model, key);
         if (!text) return std::unexpected(text.error());
         return ordered_json(*text);
       })},
      {"codex_disconnect",
       plain(CommandThread::Window,
             []() -> Result<ordered_json> {
               auto restored = codex_disconnect();
               if (!restored) return std::unexpected(restored.error());
               return string_or_null(*restored);
             })},
      {"codex_get_status",
       plain(CommandThread::Window, []() -> Result<ordered_json> { return to_json(codex_get_status()); })},
  };
  return entries;
}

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

}  // namespace

std::expected<PreparedCommand, PrepareFailure> prepare_command(std::string_view name,
                                                               std::string_view args_json) {
  auto it = table().find(name);
  if (it == table().end()) {
    return std::unexpected(
        PrepareFailure{PrepareError::UnknownCommand, "Unknown command: " + std::string(name)});
  }
  json args = json::parse(args_json, nullptr, false);
  if (args.is_discarded() || !args.is_object()) {
    return std::unexpected(PrepareFailure{
        PrepareError::NotAnObject,
        "Arguments of " + std::string(name) + " must be a JSON object"});
  }
  auto body = it->second.prepare(Args(name, args));
  if (!body) return std::unexpected(body.error());
  return PreparedCommand{it->second.thread, [body = *body]() { return run_body(body); }};
}

CommandOutcome invoke_command(std::string_view name, std::string_view args_json) {
  auto prepared = prepare_command(name, args_json);
  if (!prepared) return std::unexpected(prepared.error().message);
  return prepared->run();
}

std::vector<std::string> command_names() {
  std::vector<std::string> names;
  for (const auto& [name, entry] : table()) names.push_back(name);
  return names;
}

}  // namespace korvel
