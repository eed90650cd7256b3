// Secret Service backend through libsecret. The library (and GLib with it) is loaded on first
// use, so programs that never touch the key, like most command-line calls, start faster.
#include <dlfcn.h>
#include <libsecret/secret.h>

#include <mutex>

#include "platform/credential_store.hpp"

namespace korvel::platform {

namespace {

// The library functions used here, as pointers filled in at run time, so the program starts
// without linking to libsecret. dlsym returns an untyped address, so each alias has to match the
// library's own signature; a mismatch would compile and fail only when called.
struct SecretApi {
  using Lookup = gchar* (*)(const SecretSchema*, GCancellable*, GError**, ...);
  using Store = gboolean (*)(const SecretSchema*, const gchar*, const gchar*, const gchar*,
                             GCancellable*, GError**, ...);
  using Clear = gboolean (*)(const SecretSchema*, GCancellable*, GError**, ...);
  using FreeSecret = void (*)(gchar*);
  using FreeError = void (*)(GError*);
  using GetService = void (*)(SecretServiceFlags, GCancellable*, GAsyncReadyCallback, gpointer);
  using GetServiceFinish = SecretService* (*)(GAsyncResult*, GError**);
  using Unref = void (*)(gpointer);
  using Quark = GQuark (*)();

  Lookup lookup = nullptr;
  Store store = nullptr;
  Clear clear = nullptr;
  FreeSecret free_secret = nullptr;
  FreeError free_error = nullptr;
  GetService get_service = nullptr;
  GetServiceFinish get_service_finish = nullptr;
  Unref unref = nullptr;
  Quark dbus_error_quark = nullptr;
  Quark io_error_quark = nullptr;
};

// Null when libsecret cannot be loaded.
const SecretApi* secret_api() {
  static SecretApi api;
  static bool loaded = false;
  // The first caller loads the library while other threads wait in call_once. A failed load also
  // uses up the flag, so later calls return null at once instead of trying again.
  static std::once_flag once;
  std::call_once(once, [] {
    // RTLD_NOW resolves the library's functions here, so a missing dependency shows up as a null
    // handle and not in the middle of a later call. The handle is not closed, because the pointers
    // in api stay in use until the process ends.
    void* lib = ::dlopen("libsecret-1.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return;
    api.lookup = reinterpret_cast<SecretApi::Lookup>(::dlsym(lib, "secret_password_lookup_sync"));
    api.store = reinterpret_cast<SecretApi::Store>(::dlsym(lib, "secret_password_store_sync"));
    api.clear = reinterpret_cast<SecretApi::Clear>(::dlsym(lib, "secret_password_clear_sync"));
    api.free_secret = reinterpret_cast<SecretApi::FreeSecret>(::dlsym(lib, "secret_password_free"));
    // g_error_free belongs to GLib, not libsecret; dlsym finds it because a search through a
    // handle also covers that library's dependencies.
    api.free_error = reinterpret_cast<SecretApi::FreeError>(::dlsym(lib, "g_error_free"));
    api.get_service = reinterpret_cast<SecretApi::GetService>(::dlsym(lib, "secret_service_get"));
    api.get_service_finish =
        reinterpret_cast<SecretApi::GetServiceFinish>(::dlsym(lib, "secret_service_get_finish"));
    api.unref = reinterpret_cast<SecretApi::Unref>(::dlsym(lib, "g_object_unref"));
    api.dbus_error_quark = reinterpret_cast<SecretApi::Quark>(::dlsym(lib, "g_dbus_error_quark"));
    api.io_error_quark = reinterpret_cast<SecretApi::Quark>(::dlsym(lib, "g_io_error_quark"));
    // All or nothing: with one function missing, secret_api() returns null, so callers test that
    // single pointer and not each member.
    loaded = api.lookup && api.store && api.clear && api.free_secret && api.free_error &&
             api.get_service && api.get_service_finish && api.unref && api.dbus_error_quark &&
             api.io_error_quark;
  });
  return loaded ? &api : nullptr;
}

// The attributes that identify an entry, closed by a null name. These names must match the ones
// passed in the lookup, store and clear calls. SECRET_SCHEMA_NONE makes the schema name part of
// the match too, so after a change to it, entries stored earlier would no longer be found.
const SecretSchema* schema() {
  static const SecretSchema s = {
      "com.korvel.connector",
      SECRET_SCHEMA_NONE,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

// No session bus (G_IO_ERROR while connecting to it), or a bus that nothing answers on for
// the Secret Service: there is no store to ask, as opposed to a store that refused.
bool no_store_running(const SecretApi& api, const GError& error) {
  // The domain is checked before the code, because an error code has a meaning only within its
  // domain.
  if (error.domain == api.io_error_quark()) return true;
  if (error.domain != api.dbus_error_quark()) return false;
  switch (error.code) {
    case G_DBUS_ERROR_SERVICE_UNKNOWN:
    case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
    case G_DBUS_ERROR_NO_SERVER:
    case G_DBUS_ERROR_DISCONNECTED:
    case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
    case G_DBUS_ERROR_SPAWN_FORK_FAILED:
    case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
    case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
    case G_DBUS_ERROR_SPAWN_FAILED:
    case G_DBUS_ERROR_SPAWN_SETUP_FAILED:
    case G_DBUS_ERROR_SPAWN_CONFIG_INVALID:
    case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
    case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
    case G_DBUS_ERROR_SPAWN_PERMISSIONS_INVALID:
    case G_DBUS_ERROR_SPAWN_FILE_INVALID:
    case G_DBUS_ERROR_SPAWN_NO_MEMORY:
      return true;
    default:
      // For example, G_DBUS_ERROR_ACCESS_DENIED ends up here: something answered and refused, so
      // take_error keeps the kind Os.
      return false;
  }
}

// Takes ownership of the error and frees it, so callers must not touch it afterwards. The message
// is copied and the kind decided before that. A null error is allowed and gives the fallback text
// with the kind Os.
Error take_error(const SecretApi& api, GError* error, const char* fallback) {
  Error e{ErrorKind::Os, error && error->message ? error->message : fallback};
  if (error && no_store_running(api, *error)) e.kind = ErrorKind::Unavailable;
  if (error) api.free_error(error);
  return e;
}

Error unavailable() { return {ErrorKind::Os, "The Secret Service library (libsecret) is not available"}; }

}  // namespace

Result<std::optional<std::string>> credential_read(const std::string& service,
                                                   const std::string& account) {
  const SecretApi* api = secret_api();
  if (!api) return std::unexpected(unavailable());
  GError* error = nullptr;
  // The attributes are name and value pairs read until a null name, so the last nullptr must stay.
  // The call blocks until the store has answered.
  gchar* secret = api->lookup(schema(), nullptr, &error, "service", service.c_str(), "account",
                              account.c_str(), nullptr);
  // Checked before the secret: a null secret means "no such entry" only when no error was set.
  if (error) return std::unexpected(take_error(*api, error, "Credential store error"));
  if (!secret) return std::optional<std::string>{};
  // Copied first, because the buffer belongs to libsecret and has to go back through its own free
  // function. An empty secret gives an optional holding "", not nullopt.
  std::string value(secret);
  api->free_secret(secret);
  return std::optional<std::string>{std::move(value)};
}

Status credential_write(const std::string& service, const std::string& account,
                        const std::string& secret) {
  const SecretApi* api = secret_api();
  if (!api) return std::unexpected(unavailable());
  GError* error = nullptr;
  // An entry with the same service and account in the default collection is replaced. The label is
  // only what a keyring program shows; lookups go by the attributes.
  gboolean ok = api->store(schema(), SECRET_COLLECTION_DEFAULT, "Korvel Connector API key",
                           secret.c_str(), nullptr, &error, "service", service.c_str(), "account",
                           account.c_str(), nullptr);
  // A FALSE result without an error is a failure too; take_error then uses the fallback text.
  if (error || !ok) return std::unexpected(take_error(*api, error, "Could not store the credential"));
  return {};
}

Result<bool> credential_delete(const std::string& service, const std::string& account) {
  const SecretApi* api = secret_api();
  if (!api) return std::unexpected(unavailable());
  GError* error = nullptr;
  const gboolean removed = api->clear(schema(), nullptr, &error, "service", service.c_str(),
                                      "account", account.c_str(), nullptr);
  if (error) return std::unexpected(take_error(*api, error, "Could not delete the credential"));
  // With no error set, FALSE means that nothing matched, which is reported as a normal result.
  return removed != FALSE;
}

void credential_store_connect() {
  const SecretApi* api = secret_api();
  // A missing library goes unreported here; the next read, write or delete returns that error
  // itself.
  if (!api) return;
  // libsecret keeps the service it hands out, with its session, for every later call. Async on
  // the caller's loop, not a thread of its own: GLib may deadlock when two threads set up the
  // same types at once, and the window thread sets up D-Bus while it starts.
  api->get_service(
      SECRET_SERVICE_OPEN_SESSION, nullptr,
      [](GObject*, GAsyncResult* result, gpointer) {
        // A lambda passed as a plain C callback cannot capture, so it fetches the pointer again.
        // It is not null here, since the request was made through the same table.
        const SecretApi* api = secret_api();
        GError* error = nullptr;
        // The finish call collects the result and hands over one reference or an error, and both
        // are released here. A connection error is dropped, because a later call asks the store
        // again and reports its own.
        SecretService* service = api->get_service_finish(result, &error);
        if (error) api->free_error(error);
        if (service) api->unref(service);
      },
      nullptr);
}

}  // namespace korvel::platform
