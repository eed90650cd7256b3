/*
 * Keeps small settings as trimmed one-value text files and the API key in the platform's
 * credential store, with an older plain-text file as fallback. Settings go through one pair of
 * helpers, in which blank text counts as no value. Key reads ask the credential store first and
 * the file second; they differ in whether they move the file's key and whether they report the
 * store's errors.
 */
#include "store/preferences.hpp"

#include "base/text.hpp"
#include "platform/credential_store.hpp"
#include "store/data_files.hpp"
#include "store/files.hpp"
#include "store/write_lock.hpp"

namespace korvel {

namespace {

std::optional<std::string> read_trimmed(const fs::path& path) {
  auto text = read_text_file(path);
  if (!text) return std::nullopt;
  auto value = trim(*text);
  if (value.empty()) return std::nullopt;
  return value;
}

// Blank input succeeds without touching the file, so a saved value cannot be cleared this way. The
// lock is taken only once there is something to write.
Status write_trimmed(const fs::path& path, std::string_view raw) {
  auto value = trim(raw);
  if (value.empty()) return {};
  auto lock = WriteLock::acquire();
  if (!lock) return std::unexpected(lock.error());
  return write_text_atomic(path, value);
}

void remove_legacy_key_file() {
  std::error_code ignored;
  fs::remove(legacy_api_key_path(), ignored);
}

}  // namespace

Status set_ui_language(std::string_view lang) { return write_trimmed(ui_language_path(), lang); }

std::optional<std::string> saved_ui_language() { return read_trimmed(ui_language_path()); }

Status set_korvel_model(std::string_view model) { return write_trimmed(last_model_path(), model); }

std::optional<std::string> saved_korvel_model() { return read_trimmed(last_model_path()); }

Status remember_ui_model(std::string_view model) { return write_trimmed(ui_model_path(), model); }

std::optional<std::string> saved_ui_model() { return read_trimmed(ui_model_path()); }

std::optional<std::string> peek_saved_api_key() {
  if (auto stored = platform::credential_read(kCredentialService, kCredentialAccount);
      stored && *stored) {
    auto key = trim(**stored);
    if (!key.empty()) return key;
  }
  return read_trimmed(legacy_api_key_path());
}

std::optional<std::string> saved_korvel_api_key() {
  if (auto stored = platform::credential_read(kCredentialService, kCredentialAccount);
      stored && *stored) {
    auto key = trim(**stored);
    if (!key.empty()) return key;
  }
  auto key = read_trimmed(legacy_api_key_path());
  if (!key) return std::nullopt;
  // The file goes only after the store has accepted the key. When storing fails, the file stays
  // and the next call tries again; the caller gets the key either way.
  if (store_api_key(*key)) remove_legacy_key_file();
  return key;
}

Status store_api_key(std::string_view raw) {
  auto key = trim(raw);
  if (key.empty()) return {};
  if (auto stored = platform::credential_write(kCredentialService, kCredentialAccount, key);
      !stored) {
    return stored;
  }
  // Reached only after the credential write succeeded, so the old copy is not dropped while it is
  // the only one.
  if (path_exists(legacy_api_key_path())) return remove_file(legacy_api_key_path());
  return {};
}

void forget_api_key() { (void)remove_saved_api_key(); }

Result<std::optional<std::string>> read_saved_api_key() {
  auto stored = platform::credential_read(kCredentialService, kCredentialAccount);
  if (stored && *stored && !trim(**stored).empty()) return std::optional(trim(**stored));
  // A key still in the old file is saved too, whatever the store says.
  if (auto legacy = read_trimmed(legacy_api_key_path())) return legacy;
  // The store's error surfaces only when the file gave no key either.
  if (!stored) return std::unexpected(stored.error());
  return std::optional<std::string>();
}

Result<bool> remove_saved_api_key() {
  auto removed = platform::credential_delete(kCredentialService, kCredentialAccount);
  // Looked up before the removal below, which would otherwise hide that a file was there. The file
  // is removed even when the store's deletion failed, and that error is returned afterwards.
  const bool had_file = path_exists(legacy_api_key_path());
  remove_legacy_key_file();
  if (!removed) return std::unexpected(removed.error());
  return *removed || had_file;
}

}  // namespace korvel
