#include "shell/bridge.hpp"

#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/commands.hpp"
#include "commands/page_bridge.hpp"
#include "commands/worker_pool.hpp"
#include "platform/open_link.hpp"

namespace korvel::shell {

namespace {

// The page sees only this object. Replies come back as an envelope so that a failure
// rejects with the bare error text, exactly as the command gave it. The gateway's base URL comes
// with it, so the page shows the address before its start-up calls answer (or when one fails),
// and so does the program's version, which the page shows in its guide.
//
// The page's start-up questions go out as the document starts, while its style sheet and script
// still load: their answers are then in before the page's first frame. The clients' status goes
// with them, first, since the others are answered inside the bridge one by one (the saved key
// from the keyring among them): it is the slowest answer the page waits for, and the page's
// modules take longer to load than most probes. Each early answer serves the page's first ask of
// that command (without arguments) and is gone after it; every later ask goes to the backend.
constexpr std::string_view kBridgeScript = R"JS(
(() => {
  const defaultBaseUrl = @BASE_URL@;
  const version = @VERSION@;
  const handler = window.webkit.messageHandlers.korvel;
  const send = (message) => handler.postMessage(message).then((reply) => {
    if (reply && reply.ok) return reply.value;
    throw (reply && typeof reply.error === 'string') ? reply.error : 'No answer from the application';
  });
  const early = new Map(['connector_tools_status', ...@STARTUP_COMMANDS@].map((cmd) => [cmd, send({ cmd, args: {} })]));
  // A failure reaches the page when it asks, not before.
  for (const answer of early.values()) answer.catch(() => {});
  const noArguments = (args) => args === undefined ||
    (args !== null && typeof args === 'object' && !Array.isArray(args) && Object.keys(args).length === 0);
  const invoke = (cmd, args) => {
    const name = String(cmd);
    const answer = early.get(name);
    if (answer && noArguments(args)) {
      early.delete(name);
      return answer;
    }
    return send({ cmd: name, args: args === undefined ? {} : args });
  };
  const korvel = Object.freeze({
    invoke,
    openUrl: (url) => send({ openUrl: String(url) }),
    defaultBaseUrl,
    version,
  });
  Object.defineProperty(window, 'korvel', { value: korvel, writable: false, configurable: false });
})();
)JS";

std::string bridge_script() {
  std::string script(kBridgeScript);
  constexpr std::string_view slot = "@BASE_URL@";
  script.replace(script.find(slot), slot.size(), base_url_json());
  constexpr std::string_view version_slot = "@VERSION@";
  script.replace(script.find(version_slot), version_slot.size(), version_json());
  constexpr std::string_view commands_slot = "@STARTUP_COMMANDS@";
  script.replace(script.find(commands_slot), commands_slot.size(), startup_commands_json());
  return script;
}

struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  std::string envelope;
};

void send_reply(WebKitScriptMessageReply* reply, JSCContext* context, const std::string& envelope) {
  JSCValue* value = jsc_value_new_from_json(context, envelope.c_str());
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
}

gboolean deliver_pending(gpointer data) {
  std::unique_ptr<PendingReply> pending(static_cast<PendingReply*>(data));
  send_reply(pending->reply, pending->context, pending->envelope);
  webkit_script_message_reply_unref(pending->reply);
  g_object_unref(pending->context);
  return G_SOURCE_REMOVE;
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                    gpointer) {
  JSCContext* context = jsc_value_get_context(message);
  char* raw = jsc_value_to_json(message, 0);
  nlohmann::json request = nlohmann::json::parse(raw ? raw : "", nullptr, false);
  g_free(raw);

  if (request.is_object() && request.contains("openUrl") && request["openUrl"].is_string()) {
    auto opened = platform::open_link(request["openUrl"].get<std::string>());
    send_reply(reply, context, opened ? envelope_of(std::string("null"))
                                      : failure_envelope(opened.error().message));
    return TRUE;
  }
  if (!request.is_object() || !request.contains("cmd") || !request["cmd"].is_string()) {
    send_reply(reply, context, failure_envelope("Malformed request"));
    return TRUE;
  }
  std::string args = request.contains("args") ? request["args"].dump() : "{}";
  auto prepared = prepare_command(request["cmd"].get<std::string>(), args);
  if (!prepared) {
    send_reply(reply, context, failure_envelope(prepared.error().message));
    return TRUE;
  }
  if (prepared->thread == CommandThread::Window) {
    send_reply(reply, context, envelope_of(prepared->run()));
    return TRUE;
  }
  auto* pending = new PendingReply{webkit_script_message_reply_ref(reply),
                                   JSC_CONTEXT(g_object_ref(context)), {}};
  page_worker_pool().post([pending, run = std::move(prepared->run)]() {
    pending->envelope = envelope_of(run());
    g_main_context_invoke(nullptr, deliver_pending, pending);
  });
  return TRUE;
}

}  // namespace

void install_bridge(WebKitUserContentManager* manager) {
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "korvel",
                                                                         nullptr);
  g_signal_connect(manager, "script-message-with-reply-received::korvel", G_CALLBACK(on_message),
                   nullptr);
  // Only our own page gets the bridge object.
  const char* const allow[] = {"korvel://app/*", nullptr};
  WebKitUserScript* script = webkit_user_script_new(
      bridge_script().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      allow, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

}  // namespace korvel::shell
