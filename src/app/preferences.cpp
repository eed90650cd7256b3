/*
 * Keeps small settings as one-value text files in the data folder, and the API key in the
 * platform's credential store. Readers give the value trimmed, or nullopt when it is missing,
 * unreadable or blank, so callers meet one kind of absence. A key found only in the older
 * plain-text file is passed on to the store during the read.
 */
#include "app/preferences.hpp"

#include "app/files.hpp"
#include "app/text.hpp"
#include "platform/credential_store.hpp"
#include "platform/environment.hpp"

namespace korvel {

std::filesystem::path data_dir() { return platform::home_dir() / ".tolvarine"; }

namespace {

std::filesystem::path legacy_key_path() { return data_dir() / "api-key.txt"; }

std::optional<std::string> read_trimmed(const std::filesystem::path& path) {
  auto text = read_text_file(path);
  if (!text) return std::nullopt;
  auto value = trim(*text);
  if (value.empty()) return std::nullopt;
  return value;
}

}  // namespace

Status set_ui_language(std::string_view lang) {
  auto value = trim(lang);
  // Blank text succeeds without writing, so the language saved before stays.
  if (value.empty()) return {};
  return write_text_atomic(data_dir() / "ui-language.txt", value);
}

std::optional<std::string> saved_ui_language() { return read_trimmed(data_dir() / "ui-language.txt"); }

std::optional<std::string> saved_korvel_model() { return read_trimmed(data_dir() / "last-model.txt"); }

std::optional<std::string> saved_korvel_api_key() {
  // A store error, a missing entry and a blank entry all fall through to the file.
  if (auto stored = platform::credential_read(kCredentialService, kCredentialAccount);
      stored && *stored) {
    auto key = trim(**stored);
    if (!key.empty()) return key;
  }
  auto legacy = read_text_file(legacy_key_path());
  if (!legacy) return std::nullopt;
  auto key = trim(*legacy);
  if (key.empty()) return std::nullopt;
  // The file goes only once the store holds the key. If storing fails, the key is still returned.
  if (store_api_key(key)) {
    std::error_code ignored;
    std::filesystem::remove(legacy_key_path(), ignored);
  }
  return key;
}

Status store_api_key(std::string_view raw) {
  auto key = trim(raw);
  if (key.empty()) return {};
  if (auto stored = platform::credential_write(kCredentialService, kCredentialAccount, key);
      !stored) {
    return stored;
  }
  // A failed removal is reported although the key is already stored, because a plain-text copy
  // would remain.
  if (path_exists(legacy_key_path())) return remove_file(legacy_key_path());
  return {};
}

void forget_api_key() {
  (void)platform::credential_delete(kCredentialService, kCredentialAccount);
  std::error_code ignored;
  std::filesystem::remove(legacy_key_path(), ignored);
}

}  // namespace korvel
