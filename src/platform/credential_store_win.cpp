// The Credential Manager: one generic credential per (service, account), named
// "<account>.<service>", holding the secret's UTF-8 bytes.
#include <windows.h>
#include <wincred.h>

#include "platform/credential_store.hpp"
#include "platform/wide_win.hpp"

namespace korvel::platform {

namespace {

// Read, write and delete all build the name here, so the same pair reaches the same entry. With
// another format, entries already stored would no longer be found.
std::wstring target_name(const std::string& service, const std::string& account) {
  return widen(account + "." + service);
}

}  // namespace

Result<std::optional<std::string>> credential_read(const std::string& service,
                                                   const std::string& account) {
  PCREDENTIALW credential = nullptr;
  // The credential is allocated only on success, so the failure paths have nothing to free.
  if (!::CredReadW(target_name(service, account).c_str(), CRED_TYPE_GENERIC, 0, &credential)) {
    DWORD code = ::GetLastError();
    if (code == ERROR_NOT_FOUND) return std::optional<std::string>{};
    return std::unexpected(win_error(code));
  }
  // The blob has no terminating zero, so its length comes from CredentialBlobSize. The copy must
  // come before the wipe and the free.
  std::string secret(reinterpret_cast<const char*>(credential->CredentialBlob),
                     credential->CredentialBlobSize);
  ::SecureZeroMemory(credential->CredentialBlob, credential->CredentialBlobSize);
  ::CredFree(credential);
  return std::optional<std::string>{std::move(secret)};
}

Status credential_write(const std::string& service, const std::string& account,
                        const std::string& secret) {
  // Tested first, so the caller gets InvalidInput with a clear message and not a system code. A
  // secret of exactly the limit passes.
  if (secret.size() > CRED_MAX_CREDENTIAL_BLOB_SIZE) {
    return std::unexpected(Error{ErrorKind::InvalidInput, "The API key is too long for the Credential Manager"});
  }
  std::wstring target = target_name(service, account);
  std::wstring user = widen(account);
  // CREDENTIALW takes non-const pointers, so target, user and blob are local copies that live
  // until CredWriteW returns. The copy can also be wiped without changing the caller's string.
  std::string blob = secret;
  CREDENTIALW credential{};
  credential.Type = CRED_TYPE_GENERIC;
  credential.TargetName = target.data();
  credential.UserName = user.data();
  credential.CredentialBlobSize = static_cast<DWORD>(blob.size());
  credential.CredentialBlob = reinterpret_cast<LPBYTE>(blob.data());
  // The entry outlasts the logon session and stays on this computer.
  credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
  BOOL ok = ::CredWriteW(&credential, 0);
  // Saved at once, because a later call could overwrite the thread's last error.
  DWORD code = ok ? ERROR_SUCCESS : ::GetLastError();
  ::SecureZeroMemory(blob.data(), blob.size());
  if (!ok) return std::unexpected(win_error(code));
  return {};
}

Result<bool> credential_delete(const std::string& service, const std::string& account) {
  if (!::CredDeleteW(target_name(service, account).c_str(), CRED_TYPE_GENERIC, 0)) {
    DWORD code = ::GetLastError();
    if (code == ERROR_NOT_FOUND) return false;
    return std::unexpected(win_error(code));
  }
  return true;
}

// The Credential Manager needs no connection of its own.
void credential_store_connect() {}

}  // namespace korvel::platform
