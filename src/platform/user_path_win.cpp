/*
 * Adds a folder to the current user's PATH in the registry or takes it out again, and keeps a mark
 * under the program's uninstall key while an added entry stands. Both edits check the folder, open
 * the Environment key, read the stored value and convert it to UTF-8. Then path_value_with or
 * path_value_without works out the new text, which goes back with the type it had. The mark
 * changes only after the PATH itself, and the broadcast to running programs comes last.
 */
#include <windows.h>

#include <vector>

#include "base/text.hpp"
#include "platform/user_path.hpp"
#include "platform/wide_win.hpp"

namespace korvel::platform {

namespace {

constexpr const wchar_t* kEnvironmentKey = L"Environment";
constexpr const wchar_t* kUninstallKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Korvel Connector";
constexpr const wchar_t* kAddedValue = L"PathEntryAdded";

// Closes the registry key on every way out of a function. It cannot be copied, because two copies
// would close the same key twice.
class Key {
 public:
  Key() = default;
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  ~Key() {
    if (key_) ::RegCloseKey(key_);
  }
  // For the call that opens the key. Use it on an empty Key only: a key already held would be
  // overwritten and not closed.
  HKEY* out() { return &key_; }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

struct PathValue {
  bool exists = false;
  // The type a new PATH value gets: read_path returns these defaults when there is none, and
  // add_user_path_entry writes with them.
  DWORD type = REG_EXPAND_SZ;
  std::wstring text;
};

// The value as stored: REG_EXPAND_SZ entries keep their %VARIABLES% unexpanded, and whatever
// its length, all of it is read.
Result<PathValue> read_path(HKEY key) {
  std::vector<BYTE> data(4096);
  PathValue value;
  for (;;) {
    // Set again on each pass, because the call replaces the buffer's size with the value's own, in
    // bytes.
    DWORD size = static_cast<DWORD>(data.size());
    LSTATUS rc = ::RegQueryValueExW(key, L"Path", nullptr, &value.type, data.data(), &size);
    if (rc == ERROR_FILE_NOT_FOUND) return PathValue{};
    if (rc == ERROR_MORE_DATA) {
      // The size needed is now known, but the value may grow before the next read, so the loop
      // asks again until it fits.
      data.resize(static_cast<std::size_t>(size) + sizeof(wchar_t));
      continue;
    }
    if (rc != ERROR_SUCCESS) return std::unexpected(win_error(static_cast<DWORD>(rc)));
    data.resize(size);
    break;
  }
  if (value.type != REG_SZ && value.type != REG_EXPAND_SZ) {
    return std::unexpected(Error{ErrorKind::InvalidInput, "The user's PATH in the registry is not text; it was left unchanged"});
  }
  value.exists = true;
  value.text.assign(reinterpret_cast<const wchar_t*>(data.data()), data.size() / sizeof(wchar_t));
  // The registry keeps a terminator only if the writer stored one, so it is taken off only when
  // found.
  if (value.text.ends_with(L'\0')) value.text.pop_back();
  return value;
}

Status write_path(HKEY key, DWORD type, const std::wstring& text) {
  // The size is in bytes and counts the terminator: "C:\a" has 4 units, so (4 + 1) * 2 = 10 bytes
  // are stored.
  LSTATUS rc = ::RegSetValueExW(key, L"Path", 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                                static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  if (rc != ERROR_SUCCESS) return std::unexpected(win_error(static_cast<DWORD>(rc)));
  return {};
}

// The edit works on UTF-8; a value that would not come back unit for unit (an unpaired
// surrogate) is left alone rather than written back changed.
Result<std::string> editable_text(const PathValue& value) {
  std::string text = narrow(value.text);
  // An unpaired surrogate becomes U+FFFD in narrow, so the text widened again differs from the
  // stored one and the edit stops here.
  if (widen(text) != value.text) {
    return std::unexpected(
        Error{ErrorKind::InvalidInput, "The user's PATH holds text that cannot be kept unchanged; it was left unchanged"});
  }
  return text;
}

// A ';' would make two entries of one folder, and a NUL would cut the value short for readers.
Status check_dir(const std::string& dir) {
  if (dir.empty()) return std::unexpected(invalid("No folder was given for the user's PATH"));
  if (dir.find(';') != std::string::npos || has_control_character(dir)) {
    return std::unexpected(invalid("A folder whose name holds ';' or a control character cannot be a PATH entry"));
  }
  return {};
}

// Running programs (Explorer first) read the environment again; a hung one is skipped.
void announce_change() {
  // Required by the call but not read: the registry already holds the change, so a failed
  // broadcast is not reported.
  DWORD_PTR answer = 0;
  ::SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(kEnvironmentKey),
                        SMTO_ABORTIFHUNG, 5000, &answer);
}

Status record_added() {
  Key key;
  LSTATUS rc = ::RegCreateKeyExW(HKEY_CURRENT_USER, kUninstallKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                 key.out(), nullptr);
  if (rc != ERROR_SUCCESS) return std::unexpected(win_error(static_cast<DWORD>(rc)));
  DWORD one = 1;
  rc = ::RegSetValueExW(key.get(), kAddedValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one);
  if (rc != ERROR_SUCCESS) return std::unexpected(win_error(static_cast<DWORD>(rc)));
  return {};
}

// A missing key or value counts as success, so this can run when nothing was recorded, or run
// twice.
Status forget_added() {
  Key key;
  LSTATUS rc = ::RegOpenKeyExW(HKEY_CURRENT_USER, kUninstallKey, 0, KEY_SET_VALUE, key.out());
  if (rc == ERROR_FILE_NOT_FOUND) return {};
  if (rc == ERROR_SUCCESS) rc = ::RegDeleteValueW(key.get(), kAddedValue);
  if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) return std::unexpected(win_error(static_cast<DWORD>(rc)));
  return {};
}

}  // namespace

Status add_user_path_entry(const std::string& dir) {
  if (auto checked = check_dir(dir); !checked) return checked;
  Key key;
  LSTATUS rc = ::RegCreateKeyExW(HKEY_CURRENT_USER, kEnvironmentKey, 0, nullptr, 0,
                                 KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, key.out(), nullptr);
  if (rc != ERROR_SUCCESS) return std::unexpected(win_error(static_cast<DWORD>(rc)));
  auto value = read_path(key.get());
  if (!value) return std::unexpected(value.error());
  auto text = editable_text(*value);
  if (!text) return std::unexpected(text.error());
  auto changed = path_value_with(*text, dir);
  // No new text means there is nothing to write. The mark is not set either, so an entry that was
  // there before is not recorded as added.
  if (!changed) return {};
  if (auto written = write_path(key.get(), value->type, widen(*changed)); !written) return written;
  // The PATH is already changed here, so the broadcast goes out even if recording failed; the
  // caller gets that error afterwards.
  auto recorded = record_added();
  announce_change();
  return recorded;
}

Status remove_user_path_entry(const std::string& dir) {
  if (auto checked = check_dir(dir); !checked) return checked;
  Key key;
  LSTATUS rc = ::RegOpenKeyExW(HKEY_CURRENT_USER, kEnvironmentKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, key.out());
  // Without an Environment key there is no entry to remove, but a mark left behind is still
  // cleared.
  if (rc == ERROR_FILE_NOT_FOUND) return forget_added();
  if (rc != ERROR_SUCCESS) return std::unexpected(win_error(static_cast<DWORD>(rc)));
  auto value = read_path(key.get());
  if (!value) return std::unexpected(value.error());
  auto text = editable_text(*value);
  if (!text) return std::unexpected(text.error());
  auto changed = path_value_without(*text, dir);
  if (!changed) return forget_added();
  // Our entry was all there was: the value goes, as it was before we added it.
  if (changed->empty()) {
    rc = ::RegDeleteValueW(key.get(), L"Path");
    if (rc != ERROR_SUCCESS) return std::unexpected(win_error(static_cast<DWORD>(rc)));
  } else if (auto written = write_path(key.get(), value->type, widen(*changed)); !written) {
    return written;
  }
  // Reached only once the PATH edit succeeded; had it failed, the mark would still be there for
  // another try.
  auto forgotten = forget_added();
  announce_change();
  return forgotten;
}

}  // namespace korvel::platform
