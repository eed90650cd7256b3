/*
 * Opens a web address on Windows and keeps hold of the browser process where there is one.
 * BrowserWindow::open takes the program from KORVEL_BROWSER, else an installed Chromium-based
 * browser, else the shell's default; the first two go through start, whose process handle and id
 * end up in State. running() polls that handle and records the end, which lifetime() and
 * bring_forward() then build on. Raising windows also needs the program's path, since the page may
 * be shown by another process of the same browser.
 */
#include <windows.h>
#include <shlobj.h>

#include <vector>

#include "base/text.hpp"
#include "platform/app_state_dir.hpp"
#include "platform/browser.hpp"
#include "platform/environment.hpp"
#include "platform/files.hpp"
#include "platform/open_link.hpp"
#include "platform/wide_win.hpp"

namespace korvel::platform {

namespace {

namespace fs = std::filesystem;
using clock = std::chrono::steady_clock;

bool same_text_ci(std::wstring_view a, std::wstring_view b) {
  // An ordinal comparison does not depend on the user's locale, which suits file names. The sizes
  // are compared first, so texts of different length never reach the call.
  return a.size() == b.size() && ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                                        static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

bool ends_with_ci(std::wstring_view text, std::wstring_view suffix) {
  return text.size() >= suffix.size() && same_text_ci(text.substr(text.size() - suffix.size()), suffix);
}

bool is_file(const fs::path& path) {
  DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

fs::path local_app_data() {
  if (auto local = env("LOCALAPPDATA"); local && !local->empty()) return utf8_path(*local);
  PWSTR folder = nullptr;
  fs::path found;
  // The returned text is ours to free whether or not the call succeeds, and freeing null does
  // nothing; hence the single free after the block.
  if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &folder)) && folder) {
    found = folder;
  }
  ::CoTaskMemFree(folder);
  return found.empty() ? home_dir() / "AppData" / "Local" : found;
}

// The program a browser's installer registered under App Paths (its default value, which may
// be quoted).
std::optional<fs::path> app_path(HKEY root, const wchar_t* exe) {
  std::wstring key = std::wstring(L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\") + exe;
  std::wstring value(MAX_PATH, L'\0');
  for (;;) {
    // RegGetValueW counts in bytes, not characters, both for the room it is given and for the size
    // it reports.
    DWORD size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    LSTATUS rc = ::RegGetValueW(root, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, value.data(), &size);
    if (rc == ERROR_MORE_DATA) {
      // The loop asks again with the reported size plus one character, and once more should the
      // value have grown in between.
      value.resize(size / sizeof(wchar_t) + 1);
      continue;
    }
    if (rc != ERROR_SUCCESS) return std::nullopt;
    // The size includes the closing zero. The loop below strips it, or a closing quote would not
    // be the last character and the quotes would stay on.
    value.resize(size / sizeof(wchar_t));
    break;
  }
  while (!value.empty() && value.back() == L'\0') value.pop_back();
  if (value.size() >= 2 && value.front() == L'"' && value.back() == L'"') value = value.substr(1, value.size() - 2);
  // A registration can outlast its program, so the file itself has to be there; otherwise the
  // search goes on elsewhere.
  if (value.empty() || !is_file(value)) return std::nullopt;
  return fs::path(value);
}

// Edge comes with Windows; Chrome and Chromium are the other browsers with app windows.
std::optional<fs::path> find_chromium() {
  struct Browser {
    const wchar_t* registered;  // its App Paths name, if it has one
    const wchar_t* relative;    // under Program Files or the user's local application data
  };
  static constexpr Browser kBrowsers[] = {
      {L"msedge.exe", L"Microsoft\\Edge\\Application\\msedge.exe"},
      {L"chrome.exe", L"Google\\Chrome\\Application\\chrome.exe"},
      {nullptr, L"Chromium\\Application\\chrome.exe"},
  };
  std::vector<fs::path> roots;
  for (const char* name : {"ProgramFiles(x86)", "ProgramFiles"}) {
    if (auto root = env(name); root && !root->empty()) roots.push_back(utf8_path(*root));
  }
  roots.push_back(local_app_data());
  // The browser is the outer loop: Edge in any place wins over Chrome in any place, and for each
  // one the registry is asked before the usual folders.
  for (const auto& browser : kBrowsers) {
    if (browser.registered) {
      for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        if (auto found = app_path(root, browser.registered)) return found;
      }
    }
    for (const auto& root : roots) {
      if (fs::path candidate = root / browser.relative; is_file(candidate)) return candidate;
    }
  }
  return std::nullopt;
}

// A bare name is looked up as the system looks up programs.
Result<std::wstring> find_program(const std::wstring& program) {
  // Text with a separator or a drive colon is already a path and is passed on unchecked; if
  // nothing is there, starting it fails.
  if (program.find_first_of(L"\\/:") != std::wstring::npos) return program;
  auto found = filled_by([&](wchar_t* buffer, DWORD size) {
    // The .exe is added only to a name without an extension, so a script's own extension survives
    // for the check in open.
    return ::SearchPathW(nullptr, program.c_str(), L".exe", size, buffer, nullptr);
  });
  if (!found) return std::unexpected(last_error());
  return *found;
}

struct Started {
  Handle process;
  DWORD pid = 0;
};

// Starts the program with its standard streams on NUL. Only that handle is passed on, so the
// browser, which may live long after us, holds none of ours open.
Result<Started> start(const std::wstring& exe, const std::vector<std::wstring>& args) {
  // Windows hands a new process one command line, not a list, so every argument is appended on its
  // own with a space between. The program comes first, where programs expect their own name.
  std::wstring line;
  append_argument(line, exe);
  for (const auto& arg : args) {
    line += L' ';
    append_argument(line, arg);
  }
  // TRUE makes the NUL handle inheritable, which a handle must be to stand in the list of passed
  // handles below.
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  Handle null_device(::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   &inheritable, OPEN_EXISTING, 0, nullptr));
  if (!null_device) return std::unexpected(last_error());

  // This first call is meant to fail: it only reports how many bytes the list needs.
  SIZE_T size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<BYTE> storage(size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  if (!::InitializeProcThreadAttributeList(attributes, 1, 0, &size)) return std::unexpected(last_error());
  // The list keeps a pointer to this array rather than a copy, so the array has to live until the
  // list is deleted.
  HANDLE passed[] = {null_device.get()};
  if (!::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, passed, sizeof passed,
                                   nullptr, nullptr)) {
    // Read before the cleanup, which could overwrite the thread's last error.
    DWORD code = ::GetLastError();
    ::DeleteProcThreadAttributeList(attributes);
    return std::unexpected(win_error(code));
  }
  STARTUPINFOEXW startup{};
  // The size is that of the extended structure, matching EXTENDED_STARTUPINFO_PRESENT; without the
  // two together the handle list would not be used.
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = null_device.get();
  startup.StartupInfo.hStdOutput = null_device.get();
  startup.StartupInfo.hStdError = null_device.get();
  startup.lpAttributeList = attributes;
  PROCESS_INFORMATION info{};
  // Inheritance must be on for the list to work, and the list then narrows it to NUL. The command
  // line is passed as a writable buffer because CreateProcessW may change it.
  BOOL started = ::CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, TRUE,
                                  EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW,
                                  nullptr, nullptr, &startup.StartupInfo, &info);
  DWORD code = started ? ERROR_SUCCESS : ::GetLastError();
  ::DeleteProcThreadAttributeList(attributes);
  if (!started) return std::unexpected(win_error(code));
  ::CloseHandle(info.hThread);
  return Started{Handle(info.hProcess), info.dwProcessId};
}


// The full path of a process's program, or empty when the process cannot be opened or asked. The
// buffer grows fourfold per try: 260, 1040, 4160, then 16640 characters.
std::wstring image_of(DWORD pid) {
  Handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process) return {};
  std::wstring image(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD size = static_cast<DWORD>(image.size());
    if (::QueryFullProcessImageNameW(process.get(), 0, image.data(), &size)) {
      image.resize(size);
      return image;
    }
    if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER) return {};
    image.resize(image.size() * 4);
  }
  return {};
}

// What bring_forward and raise_window share. EnumWindows returns only after the last callback, so
// a local object is enough.
struct Search {
  DWORD pid = 0;  // 0 once the watched process has ended
  std::wstring exe;
  bool found = false;
};

// The windows of the process we started, and the Chromium windows of the same browser program
// (a browser that found its profile in use handed our page to the process using it).
BOOL CALLBACK raise_window(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<Search*>(data);
  // Hidden windows and those owned by another, such as dialogs, are passed over. TRUE means "go
  // on", here and below.
  if (!::IsWindowVisible(window) || ::GetWindow(window, GW_OWNER) != nullptr) return TRUE;
  DWORD pid = 0;
  ::GetWindowThreadProcessId(window, &pid);
  bool ours = search->pid != 0 && pid == search->pid;
  if (!ours) {
    wchar_t name[64] = {};
    int length = ::GetClassNameW(window, name, 64);
    // The class is compared first, so image_of opens a process only for windows that could belong
    // to a Chromium browser.
    ours = std::wstring_view(name, static_cast<std::size_t>(length > 0 ? length : 0)) == L"Chrome_WidgetWin_1" &&
           same_text_ci(image_of(pid), search->exe);
  }
  if (!ours) return TRUE;
  if (::IsIconic(window)) ::ShowWindow(window, SW_RESTORE);
  ::SetForegroundWindow(window);
  search->found = true;
  return TRUE;
}

}  // namespace

std::filesystem::path app_state_dir() { return local_app_data() / "Korvel Connector"; }

std::filesystem::path app_window_profile_dir() { return app_state_dir() / "window"; }

// %LOCALAPPDATA% is the user's own, with its access rights inherited.
Status claim_private_dir(const std::filesystem::path& dir) { return create_dirs(dir); }

struct BrowserWindow::State {
  Handle process;  // empty: nothing to watch
  DWORD pid = 0;
  // Kept after the start so that raise_window can recognise the browser's other processes.
  std::wstring exe;
  bool exited = false;
  clock::time_point started = clock::now();
  clock::time_point ended;
};

BrowserWindow::BrowserWindow(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defined here and not in the header because unique_ptr needs the complete State to destroy it. A
// moved-from window holds null, which watched() allows for.
BrowserWindow::BrowserWindow(BrowserWindow&&) noexcept = default;
BrowserWindow& BrowserWindow::operator=(BrowserWindow&&) noexcept = default;
BrowserWindow::~BrowserWindow() = default;

Result<BrowserWindow> BrowserWindow::open(const std::string& url) {
  if (!is_web_address(url)) return std::unexpected(invalid("Only a web address can be opened in the browser"));
  auto state = std::make_unique<State>();
  std::vector<std::wstring> args;
  if (auto chosen = env("KORVEL_BROWSER"); chosen && !chosen->empty()) {
    auto exe = find_program(widen(*chosen));
    if (!exe) {
      return std::unexpected(
          Error{exe.error().kind, "The browser KORVEL_BROWSER names could not be started: " + exe.error().message});
    }
    // The system would run a command script through cmd.exe, which reads the address as
    // commands.
    if (ends_with_ci(*exe, L".cmd") || ends_with_ci(*exe, L".bat")) {
      return std::unexpected(invalid("KORVEL_BROWSER must name a program, not a command script"));
    }
    state->exe = *exe;
    args = {widen(url)};
  } else if (auto chromium = find_chromium()) {
    fs::path profile = app_window_profile_dir();
    if (auto made = claim_private_dir(profile); !made) return std::unexpected(made.error());
    state->exe = chromium->wstring();
    // A profile of its own keeps the page out of a browser the user already has open; that one
    // would take the page over and our process would end at once.
    args = {widen("--app=" + url), L"--user-data-dir=" + profile.wstring(), L"--window-size=900,780",
            L"--no-first-run", L"--no-default-browser-check"};
  } else {
    // The default browser: the shell hands the address over, and there is nothing to watch.
    if (auto opened = open_link(url); !opened) return std::unexpected(opened.error());
    return BrowserWindow(std::move(state));
  }
  auto started = start(state->exe, args);
  if (!started) {
    return std::unexpected(Error{started.error().kind, "The browser could not be started: " + started.error().message});
  }
  state->process = std::move(started->process);
  state->pid = started->pid;
  // Set again because State took its first time before the search for a program; lifetime() should
  // count from the launch.
  state->started = clock::now();
  return BrowserWindow(std::move(state));
}

bool BrowserWindow::watched() const { return state_ && state_->process; }

bool BrowserWindow::running() {
  if (!watched() || state_->exited) return false;
  // A wait of zero only looks. Any answer but a timeout, a failed wait included, counts as ended,
  // and the result is kept for later calls.
  if (::WaitForSingleObject(state_->process.get(), 0) == WAIT_TIMEOUT) return true;
  state_->exited = true;
  state_->ended = clock::now();
  return false;
}

// The end is known only once running() has seen it: until then the time keeps growing, and it
// stops at the moment of that call.
std::chrono::steady_clock::duration BrowserWindow::lifetime() const {
  if (!watched()) return clock::duration::zero();
  return (state_->exited ? state_->ended : clock::now()) - state_->started;
}

bool BrowserWindow::bring_forward() {
  if (!watched()) return false;
  Search search;
  // An ended process's id may be given to a stranger, so 0 is passed and windows are then matched
  // by class and program alone.
  search.pid = running() ? state_->pid : 0;
  search.exe = state_->exe;
  ::EnumWindows(raise_window, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

}  // namespace korvel::platform
