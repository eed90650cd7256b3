// Secret Service (libsecret) backend.
#include <libsecret/secret.h>

#include "platform/credential_store.hpp"

namespace korvel::platform {

namespace {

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

Error take_error(GError* error, const char* fallback) {
  Error e{ErrorKind::Os, error && error->message ? error->message : fallback};
  if (error) g_error_free(error);
  return e;
}

}  // namespace

Result<std::optional<std::string>> credential_read(const std::string& service,
                                                   const std::string& account) {
  GError* error = nullptr;
  gchar* secret = secret_password_lookup_sync(schema(), nullptr, &error, "service",
                                              service.c_str(), "account", account.c_str(),
                                              nullptr);
  if (error) return std::unexpected(take_error(error, "Credential store error"));
  if (!secret) return std::optional<std::string>{};
  std::string value(secret);
  secret_password_free(secret);
  return std::optional<std::string>{std::move(value)};
}

Status credential_write(const std::string& service, const std::string& account,
                        const std::string& secret) {
  GError* error = nullptr;
  gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT,
                                           "Korvel Connector API key", secret.c_str(), nullptr,
                                           &error, "service", service.c_str(), "account",
                                           account.c_str(), nullptr);
  if (error || !ok) return std::unexpected(take_error(error, "Could not store the credential"));
  return {};
}

Status credential_delete(const std::string& service, const std::string& account) {
  GError* error = nullptr;
  secret_password_clear_sync(schema(), nullptr, &error, "service", service.c_str(), "account",
                             account.c_str(), nullptr);
  if (error) return std::unexpected(take_error(error, "Could not delete the credential"));
  return {};
}

}  // namespace korvel::platform
