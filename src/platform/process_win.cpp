#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <mutex>

#include "platform/environment.hpp"
#include "platform/process.hpp"
#include "platform/wide_win.hpp"

namespace korvel::platform {

namespace {

bool ends_with_ci(std::wstring_view text, std::wstring_view suffix) {
  if (text.size() < suffix.size()) return false;
  return ::CompareStringOrdinal(text.data() + text.size() - suffix.size(), static_cast<int>(suffix.size()),
                                suffix.data(), static_cast<int>(suffix.size()), TRUE) == CSTR_EQUAL;
}

std::wstring system_program(const wchar_t* name) {
  wchar_t dir[MAX_PATH];
  UINT n = ::GetSystemDirectoryW(dir, MAX_PATH);
  return std::wstring(dir, n) + L"\\" + name;
}

// The command interpreter expands %...% and ends a quoted text at ", whatever the quoting
// (delayed ! expansion is switched off): a text holding one of them, or a line break, is refused
// rather than passed.
Result<std::wstring> batch_command_line(const std::wstring& script, const std::vector<std::string>& args) {
  if (script.find_first_of(L"\"%\r\n") != std::wstring::npos) {
    return std::unexpected(Error{ErrorKind::InvalidInput,
                                 "Refusing to run " + narrow(script) + " through the command interpreter"});
  }
  std::wstring inner = L"\"" + script + L"\"";
  for (const auto& arg : args) {
    if (arg.find_first_of("\"%\r\n") != std::string::npos) {
      return std::unexpected(Error{ErrorKind::InvalidInput,
                                   "Refusing to pass the argument \"" + arg + "\" to the command interpreter"});
    }
    inner += L" \"" + widen(arg) + L"\"";
  }
  // /d: no AutoRun commands; /s: the outer quotes go, the rest of the line stays as written.
  return L"cmd.exe /d /v:off /s /c \"" + inner + L"\"";
}

// Handles are inherited by every child started while they are inheritable: pipes are made
// inheritable only around one start at a time, so two children never share each other's pipes.
std::mutex g_start_mutex;

struct Pipe {
  Handle read, write;
};

Result<Pipe> make_pipe() {
  HANDLE r = nullptr, w = nullptr;
  if (!::CreatePipe(&r, &w, nullptr, 1 << 16)) return std::unexpected(last_error());
  return Pipe{Handle(r), Handle(w)};
}

// Reads whatever the pipe holds now, without blocking; false once the writer is gone.
bool drain(Handle& pipe, std::string& into) {
  if (!pipe) return false;
  for (;;) {
    DWORD available = 0;
    if (!::PeekNamedPipe(pipe.get(), nullptr, 0, nullptr, &available, nullptr)) {
      pipe.reset();
      return false;
    }
    if (available == 0) return true;
    char buffer[65536];
    DWORD n = 0;
    if (!::ReadFile(pipe.get(), buffer, std::min<DWORD>(available, sizeof buffer), &n, nullptr)) {
      pipe.reset();
      return false;
    }
    into.append(buffer, n);
  }
}

// taskkill ends the tree as the system knows it; its output goes nowhere and its outcome
// does not matter.
void run_taskkill(DWORD pid) {
  std::wstring exe = system_program(L"taskkill.exe");
  std::wstring line = L"taskkill /PID " + std::to_wstring(pid) + L" /T /F";
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  Handle null_device(::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                   OPEN_EXISTING, 0, nullptr));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nullptr;
  startup.hStdOutput = null_device.get();
  startup.hStdError = null_device.get();
  PROCESS_INFORMATION info{};
  BOOL started;
  {
    std::lock_guard hold(g_start_mutex);
    started = ::CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                               nullptr, &startup, &info);
  }
  if (!started) return;
  Handle process(info.hProcess), thread(info.hThread);
  ::WaitForSingleObject(process.get(), 30000);
}

}  // namespace

// A bare name goes to the system's program search (the program's folder, the current and the
// system folders, then PATH), with ".exe" added when it has no extension.
Result<std::filesystem::path> find_program(const std::string& program) {
  std::wstring wide = widen(program);
  if (wide.find_first_of(L"\\/:") != std::wstring::npos) return std::filesystem::path(wide);
  auto found = filled_by([&](wchar_t* buffer, DWORD size) {
    return ::SearchPathW(nullptr, wide.c_str(), L".exe", size, buffer, nullptr);
  });
  if (!found) return std::unexpected(last_error());
  return std::filesystem::path(*found);
}

namespace {

// This process's environment block with the setting's variables in place of any of the same
// name (Windows compares names without case).
std::wstring child_environment(const ChildSetting& setting) {
  std::wstring block;
  if (wchar_t* strings = ::GetEnvironmentStringsW()) {
    for (const wchar_t* entry = strings; *entry; entry += std::wcslen(entry) + 1) {
      const std::wstring_view line(entry);
      // Entries such as "=C:=C:\" name a drive's folder: their name starts after the first '='.
      const std::wstring_view name = line.substr(0, line.find(L'=', 1));
      const bool replaced = std::ranges::any_of(setting.environment, [&](const auto& pair) {
        const std::wstring wide = widen(pair.first);
        return ::CompareStringOrdinal(wide.data(), static_cast<int>(wide.size()), name.data(),
                                      static_cast<int>(name.size()), TRUE) == CSTR_EQUAL;
      });
      if (!replaced) block.append(line).push_back(L'\0');
    }
    ::FreeEnvironmentStringsW(strings);
  }
  for (const auto& [name, value] : setting.environment) block.append(widen(name + "=" + value)).push_back(L'\0');
  block.push_back(L'\0');
  return block;
}

}  // namespace

Result<std::pair<WaitOutcome, ChildResult>> run_child(const std::string& program,
                                                      const std::vector<std::string>& args,
                                                      int timeout_seconds, const ChildSetting& setting) {
  auto found = find_program(program);
  if (!found) return std::unexpected(found.error());
  const std::wstring* path = &found->native();

  std::wstring application;
  std::wstring line;
  if (ends_with_ci(*path, L".cmd") || ends_with_ci(*path, L".bat")) {
    auto batch = batch_command_line(*path, args);
    if (!batch) return std::unexpected(batch.error());
    application = system_program(L"cmd.exe");
    line = std::move(*batch);
  } else {
    application = *path;
    append_argument(line, *path);
    for (const auto& arg : args) {
      line += L' ';
      append_argument(line, widen(arg));
    }
  }

  auto out = make_pipe();
  if (!out) return std::unexpected(out.error());
  auto err = make_pipe();
  if (!err) return std::unexpected(err.error());

  // A job holds the tree, so a time-out ends it even where taskkill cannot; the child starts
  // suspended until it is in the job, so nothing it starts escapes.
  Handle job(::CreateJobObjectW(nullptr, nullptr));

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  SECURITY_ATTRIBUTES inherited{.nLength = sizeof(SECURITY_ATTRIBUTES), .lpSecurityDescriptor = nullptr, .bInheritHandle = TRUE};
  Handle no_input;
  if (setting.no_input) {
    no_input = Handle(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                                    OPEN_EXISTING, 0, nullptr));
    if (no_input) startup.hStdInput = no_input.get();
  }
  startup.hStdOutput = out->write.get();
  startup.hStdError = err->write.get();
  std::wstring environment;
  if (!setting.environment.empty()) environment = child_environment(setting);
  const std::wstring folder = setting.folder.empty() ? std::wstring() : setting.folder.native();
  PROCESS_INFORMATION info{};
  {
    std::lock_guard hold(g_start_mutex);
    ::SetHandleInformation(out->write.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    ::SetHandleInformation(err->write.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    BOOL started = ::CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, TRUE,
                                    CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT,
                                    environment.empty() ? nullptr : environment.data(),
                                    folder.empty() ? nullptr : folder.c_str(), &startup, &info);
    DWORD code = started ? ERROR_SUCCESS : ::GetLastError();
    out->write.reset();
    err->write.reset();
    if (!started) return std::unexpected(win_error(code));
  }
  Handle process(info.hProcess), thread(info.hThread);
  if (job && !::AssignProcessToJobObject(job.get(), process.get())) job.reset();
  ::ResumeThread(thread.get());

  using clock = std::chrono::steady_clock;
  const auto started = clock::now();
  ChildResult result;
  for (;;) {
    drain(out->read, result.out);
    drain(err->read, result.err);
    DWORD waited = ::WaitForSingleObject(process.get(), 0);
    if (waited == WAIT_FAILED) return std::unexpected(last_error());
    if (waited == WAIT_OBJECT_0) {
      // What the child wrote is in the pipes now; a grandchild that keeps them open is not
      // waited for.
      drain(out->read, result.out);
      drain(err->read, result.err);
      DWORD code = 0;
      if (!::GetExitCodeProcess(process.get(), &code)) return std::unexpected(last_error());
      result.exit_code = static_cast<int>(code);
      return std::pair{WaitOutcome::Exited, std::move(result)};
    }
    auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(clock::now() - started);
    if (elapsed.count() >= timeout_seconds) {
      run_taskkill(info.dwProcessId);
      if (job) ::TerminateJobObject(job.get(), 1);
      ::TerminateProcess(process.get(), 1);
      ::WaitForSingleObject(process.get(), 10000);
      return std::pair{WaitOutcome::TimedOut, std::move(result)};
    }
    // Wakes for the child's end, or after 100 ms at the latest to empty the pipes.
    ::WaitForSingleObject(process.get(), 100);
  }
}

std::vector<std::string> program_names(std::string_view stem) {
  return {std::string(stem) + ".exe", std::string(stem)};
}

std::string_view npm_program() { return "npm.cmd"; }

std::filesystem::path npm_bin_dir(const std::filesystem::path& prefix) { return prefix; }

bool on_program_path(const std::string& dir) {
  auto path = env("PATH");
  if (!path) return false;
  std::wstring wanted = widen(dir);
  auto trim = [](std::wstring_view entry) {
    while (entry.size() > 1 && (entry.ends_with(L'\\') || entry.ends_with(L'/'))) entry.remove_suffix(1);
    return entry;
  };
  std::wstring_view want = trim(wanted);
  std::wstring all = widen(*path);
  std::wstring_view rest(all);
  for (;;) {
    auto semicolon = rest.find(L';');
    std::wstring_view entry = trim(rest.substr(0, semicolon));
    if (entry.size() == want.size() &&
        ::CompareStringOrdinal(entry.data(), static_cast<int>(entry.size()), want.data(),
                               static_cast<int>(want.size()), TRUE) == CSTR_EQUAL) {
      return true;
    }
    if (semicolon == std::wstring_view::npos) return false;
    rest.remove_prefix(semicolon + 1);
  }
}

}  // namespace korvel::platform
