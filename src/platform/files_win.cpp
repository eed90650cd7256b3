#include <windows.h>

#include <algorithm>
#include <thread>

#include "base/text.hpp"
#include "platform/files.hpp"
#include "platform/wide_win.hpp"

namespace korvel::platform {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens for metadata only, links followed; folders too.
Handle open_for_info(const fs::path& path) {
  return Handle(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

bool is_regular(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info{};
  return ::GetFileType(h) == FILE_TYPE_DISK && ::GetFileInformationByHandle(h, &info) &&
         !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Another program (an editor, a virus scanner, the search indexer) may hold a file open, and
// Windows refuses to replace or delete a file while any handle to it is open. Such a hold is
// waited out, briefly; a folder in the way is no hold.
bool is_transient_hold(DWORD code, const fs::path& path) {
  return (code == ERROR_SHARING_VIOLATION || code == ERROR_ACCESS_DENIED || code == ERROR_LOCK_VIOLATION) &&
         !platform::is_directory(path);
}

template <class Operation>
BOOL retry_while_held(const fs::path& held, Operation operation) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  for (;;) {
    if (operation()) return TRUE;
    DWORD code = ::GetLastError();
    if (!is_transient_hold(code, held) || std::chrono::steady_clock::now() >= deadline) {
      ::SetLastError(code);
      return FALSE;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace

bool path_exists(const fs::path& path) { return static_cast<bool>(open_for_info(path)); }

bool entry_exists(const fs::path& path) {
  return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool is_directory(const fs::path& path) {
  Handle h = open_for_info(path);
  BY_HANDLE_FILE_INFORMATION info{};
  return h && ::GetFileInformationByHandle(h.get(), &info) &&
         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Folder permissions are access lists that only an access check can judge: create a file
// that goes away when closed, and see.
bool is_writable_directory(const fs::path& path) {
  if (!platform::is_directory(path)) return false;
  const fs::path probe =
      path / (L".korvel-probe-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
              std::to_wstring(::GetCurrentThreadId()));
  Handle h(::CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  return static_cast<bool>(h);
}

// Permission bits and owners have no Windows meaning: a file keeps the access list it
// inherits from its folder.
std::optional<FileIdentity> regular_file_identity(const fs::path& path) {
  Handle h = open_for_info(path);
  if (!h || !is_regular(h.get())) return std::nullopt;
  return FileIdentity{.mode = 0600, .owner = 0, .group = 0};
}

std::optional<FileStamp> file_stamp(const fs::path& path) {
  Handle h = open_for_info(path);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!h || ::GetFileType(h.get()) != FILE_TYPE_DISK || !::GetFileInformationByHandle(h.get(), &info)) {
    return std::nullopt;
  }
  auto final_path = filled_by([&](wchar_t* buffer, DWORD size) {
    return ::GetFinalPathNameByHandleW(h.get(), buffer, size, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  });
  fs::path resolved = path;
  if (final_path) {
    std::wstring text = std::move(*final_path);
    if (text.starts_with(L"\\\\?\\UNC\\")) {
      text = L"\\\\" + text.substr(8);
    } else if (text.starts_with(L"\\\\?\\")) {
      text = text.substr(4);
    }
    resolved = fs::path(text);
  }
  const auto write_time = (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                          info.ftLastWriteTime.dwLowDateTime;
  return FileStamp{.path = std::move(resolved),
                   .size = (static_cast<std::uintmax_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow,
                   .modified_ns = static_cast<std::int64_t>(write_time) * 100,
                   .volume = info.dwVolumeSerialNumber,
                   .file = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow,
                   .folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0};
}

Result<std::string> read_file_head(const fs::path& path, std::size_t max) {
  Handle h(::CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!h) return std::unexpected(last_error());
  if (!is_regular(h.get())) return std::unexpected(win_error(ERROR_INVALID_FUNCTION));
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(h.get(), &size)) return std::unexpected(last_error());
  // What the file holds now: a file that grows meanwhile is read as it was.
  const std::size_t want = std::min(max, static_cast<std::size_t>(size.QuadPart));
  std::string out(want, '\0');
  std::size_t filled = 0;
  while (filled < want) {
    DWORD n = 0;
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(want - filled, 1u << 20));
    if (!::ReadFile(h.get(), out.data() + filled, chunk, &n, nullptr)) return std::unexpected(last_error());
    if (n == 0) break;
    filled += n;
  }
  out.resize(filled);
  return out;
}

Result<std::string> read_file_bytes(const fs::path& path) {
  // Backup semantics lets a folder open too, so it is refused with our own text; readers let
  // others write, rename and delete, as editors expect.
  Handle h(::CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h) return std::unexpected(last_error());
  auto refuse = [&](const std::string& why) -> Result<std::string> {
    return std::unexpected(Error{ErrorKind::InvalidInput, "Refusing to read " + path_text(path) + ": " + why});
  };
  if (!is_regular(h.get())) return refuse("it is not a regular file");
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(h.get(), &size)) return std::unexpected(last_error());
  if (static_cast<std::uintmax_t>(size.QuadPart) > kMaxReadBytes) return refuse("it is larger than 64 MiB");
  std::string out;
  out.reserve(static_cast<std::size_t>(size.QuadPart));
  char buffer[65536];
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(h.get(), buffer, sizeof buffer, &n, nullptr)) return std::unexpected(last_error());
    if (n == 0) break;
    out.append(buffer, n);
    if (out.size() > kMaxReadBytes) return refuse("it is larger than 64 MiB");  // it grew
  }
  return out;
}

Status create_dirs(const fs::path& dir, unsigned /*mode*/) {
  if (dir.empty()) return {};
  DWORD attributes = ::GetFileAttributesW(dir.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return {};
    return std::unexpected(win_error(ERROR_DIRECTORY));
  }
  if (dir.has_parent_path() && dir.parent_path() != dir) {
    if (auto parent = create_dirs(dir.parent_path()); !parent) return parent;
  }
  if (!::CreateDirectoryW(dir.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
    return std::unexpected(last_error());
  }
  return {};
}

Status write_file(const fs::path& path, std::string_view content, unsigned /*mode*/) {
  // A link standing at a working file's name is replaced, never written through.
  Handle h(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h) return std::unexpected(last_error());
  std::size_t done = 0;
  while (done < content.size()) {
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(content.size() - done, 1u << 30));
    DWORD n = 0;
    if (!::WriteFile(h.get(), content.data() + done, chunk, &n, nullptr)) return std::unexpected(last_error());
    done += n;
  }
  if (!::FlushFileBuffers(h.get())) return std::unexpected(last_error());
  return {};
}

Status set_identity(const fs::path& /*path*/, const FileIdentity& /*identity*/) { return {}; }

Status link_file(const fs::path& existing, const fs::path& new_name) {
  if (!::CreateHardLinkW(new_name.c_str(), existing.c_str(), nullptr)) {
    return std::unexpected(last_error());
  }
  return {};
}

// A move without MOVEFILE_REPLACE_EXISTING fails when the name is taken, on every file system.
Status publish_without_replacing(const fs::path& from, const fs::path& to) {
  if (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) {
    return std::unexpected(last_error());
  }
  return {};
}

// MoveFileExW, not ReplaceFileW: it also works when the target does not exist yet, is one
// rename on the same volume, and never leaves the old file under a third name.
Status rename_file(const fs::path& from, const fs::path& to) {
  if (!retry_while_held(to, [&] {
        return ::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
      })) {
    return std::unexpected(last_error());
  }
  return {};
}

Status remove_file(const fs::path& path) {
  if (!retry_while_held(path, [&] { return ::DeleteFileW(path.c_str()); })) return std::unexpected(last_error());
  return {};
}

// Moves ask the file system to write through; folders cannot be flushed on their own.
void sync_folder(const fs::path& /*dir*/) {}

std::string write_access_hint(const fs::path& folder) {
  return "Check that you may write to " + path_text(folder) + ".";
}

fs::path resolve_write_target(const fs::path& path) {
  DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return path;
  // The file a link ends at, as the system resolves it; a dangling link is written as itself.
  Handle h = open_for_info(path);
  if (!h) return path;
  auto final_path = filled_by([&](wchar_t* buffer, DWORD size) {
    return ::GetFinalPathNameByHandleW(h.get(), buffer, size, FILE_NAME_NORMALIZED);
  });
  // "\\?\C:\..." keeps working with every call here, and so does "\\?\UNC\...".
  return final_path ? fs::path(*final_path) : path;
}

FileLock::~FileLock() {
  if (handle_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));  // closing releases the lock
}

Result<FileLock> FileLock::acquire(const fs::path& path, std::chrono::milliseconds wait) {
  Handle h(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h) return std::unexpected(last_error());
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    OVERLAPPED at{};
    if (::LockFileEx(h.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
      return FileLock(reinterpret_cast<std::intptr_t>(h.release()));
    }
    DWORD code = ::GetLastError();
    if (code != ERROR_LOCK_VIOLATION && code != ERROR_IO_PENDING) return std::unexpected(win_error(code));
    if (std::chrono::steady_clock::now() >= deadline) {
      return std::unexpected(Error{ErrorKind::TimedOut, "the lock is held"});
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace korvel::platform
