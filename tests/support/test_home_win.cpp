// The Windows side of the test support: environment, temporary folders, child processes.
#include <windows.h>

#include <random>
#include <thread>

#include "platform/wide_win.hpp"
#include "support/test_home.hpp"

namespace korvel::testing {

using platform::Handle;
using platform::narrow;
using platform::widen;

// The profile folder as the connector finds it on Windows.
const char* const kHomeVariable = "USERPROFILE";

namespace {

std::optional<std::wstring> get_env(const std::wstring& name) {
  // 32767 characters is the system's limit for one variable, so a single call is enough.
  std::wstring value(32767, L'\0');
  ::SetLastError(ERROR_SUCCESS);
  DWORD n = ::GetEnvironmentVariableW(name.c_str(), value.data(), static_cast<DWORD>(value.size()));
  // A result of 0 means either an empty value or no variable. The last error, cleared before the
  // call, tells them apart: an empty value comes back as an empty string, a missing one as
  // nullopt.
  if (n == 0 && ::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
  value.resize(n);
  return value;
}

// The process environment with `changes` applied, as CreateProcessW takes it.
std::wstring environment_block(const std::map<std::string, std::optional<std::string>>& changes) {
  // Windows ignores case in variable names, so the map does too: a change to "PATH" replaces an
  // inherited "Path" instead of adding a second entry.
  std::map<std::wstring, std::wstring, decltype([](const std::wstring& a, const std::wstring& b) {
             return ::CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_LESS_THAN;
           })>
      vars;
  wchar_t* block = ::GetEnvironmentStringsW();
  // The block is a run of null-terminated strings ended by an empty one, so each step skips the
  // text and its null.
  for (const wchar_t* entry = block; *entry; entry += wcslen(entry) + 1) {
    std::wstring_view text(entry);
    // Searching from index 1 splits "=C:=C:\x" at index 3, into the name "=C:" and the value
    // "C:\x".
    auto equals = text.find(L'=', 1);  // "=C:=C:\..." entries start with '='
    if (equals == std::wstring_view::npos) continue;
    vars[std::wstring(text.substr(0, equals))] = std::wstring(text.substr(equals + 1));
  }
  ::FreeEnvironmentStringsW(block);
  for (const auto& [name, value] : changes) {
    if (value) {
      vars[widen(name)] = widen(*value);
    } else {
      vars.erase(widen(name));
    }
  }
  std::wstring out;
  // Each entry carries its own null and one more closes the block: A=1 and B=2 become
  // "A=1\0B=2\0\0".
  for (const auto& [name, value] : vars) out += name + L"=" + value + L'\0';
  out += L'\0';
  return out;
}

}  // namespace

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  // This changes the environment that GetEnvironmentVariableW reads and child processes inherit.
  // The C runtime keeps its own copy for std::getenv, which does not follow.
  if (auto old = get_env(widen(name_))) old_ = narrow(*old);
  ::SetEnvironmentVariableW(widen(name_).c_str(), value ? widen(*value).c_str() : nullptr);
}

ScopedEnv::~ScopedEnv() {
  ::SetEnvironmentVariableW(widen(name_).c_str(), old_ ? widen(*old_).c_str() : nullptr);
}

fs::path make_temp_folder(const std::string& prefix) {
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path dir = fs::temp_directory_path() / utf8_path(prefix + std::to_string(random() % 1000000000));
    // CreateDirectoryW fails if the name is taken, so success proves that the folder is new; a
    // clash just draws another number.
    if (::CreateDirectoryW(dir.c_str(), nullptr)) return dir;
  }
  return {};
}

std::optional<unsigned> file_mode(const fs::path&) { return std::nullopt; }

namespace {

// The program's result, or nullopt with why it did not start in `why`.
std::optional<ProcessResult> start_and_wait(const std::vector<std::string>& argv, const std::string& input,
                                            const std::map<std::string, std::optional<std::string>>& env,
                                            std::string& why) {
  // This makes both ends of each pipe inheritable. The parent's three ends are taken out again
  // below, or the child would hold the write end of its own input and never see it close.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE in_read = nullptr, in_write = nullptr, out_read = nullptr, out_write = nullptr,
         err_read = nullptr, err_write = nullptr;
  if (!::CreatePipe(&in_read, &in_write, &inherit, 0) || !::CreatePipe(&out_read, &out_write, &inherit, 0) ||
      !::CreatePipe(&err_read, &err_write, &inherit, 0)) {
    why = "CreatePipe failed with " + std::to_string(::GetLastError());
    return std::nullopt;
  }
  Handle in_r(in_read), in_w(in_write), out_r(out_read), out_w(out_write), err_r(err_read), err_w(err_write);
  ::SetHandleInformation(in_w.get(), HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(out_r.get(), HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(err_r.get(), HANDLE_FLAG_INHERIT, 0);

  std::wstring line;
  for (const auto& arg : argv) {
    if (!line.empty()) line += L' ';
    platform::append_argument(line, widen(arg));
  }
  std::wstring block = environment_block(env);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in_r.get();
  startup.hStdOutput = out_w.get();
  startup.hStdError = err_w.get();
  PROCESS_INFORMATION info{};
  // The program is given by name as well as in the line, so no search path is used. CreateProcessW
  // may write into the line, which is why it gets a mutable buffer.
  if (!::CreateProcessW(widen(argv[0]).c_str(), line.data(), nullptr, nullptr, TRUE,
                        CREATE_UNICODE_ENVIRONMENT, block.data(), nullptr, &startup, &info)) {
    why = "CreateProcess failed with " + std::to_string(::GetLastError());
    return std::nullopt;
  }
  Handle process(info.hProcess), thread(info.hThread);
  // The parent must drop its copies of the child's ends: while a write end stays open here,
  // ReadFile never reports the end and the readers never finish.
  in_r.reset();
  out_w.reset();
  err_w.reset();

  ProcessResult result;
  // Blocking readers on their own threads; the input goes in first and is closed.
  auto reader = [](HANDLE pipe, std::string* into) {
    char buffer[65536];
    DWORD n = 0;
    while (::ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0) into->append(buffer, n);
  };
  // One thread per stream keeps a child that fills one pipe from blocking while the other is read.
  // Each thread appends to its own string, so no lock is needed.
  std::thread out_thread(reader, out_r.get(), &result.out);
  std::thread err_thread(reader, err_r.get(), &result.err);
  DWORD written = 0;
  if (!input.empty()) ::WriteFile(in_w.get(), input.data(), static_cast<DWORD>(input.size()), &written, nullptr);
  in_w.reset();
  ::WaitForSingleObject(process.get(), INFINITE);
  // Both readers write into the local result, so they must end before it is returned.
  out_thread.join();
  err_thread.join();
  DWORD code = 0;
  ::GetExitCodeProcess(process.get(), &code);
  // Codes above the int range turn negative: 0xC0000005 becomes -1073741819.
  result.exit_code = static_cast<int>(code);
  return result;
}

}  // namespace

// Under Wine a start failed now and then in the full suite (twice in a day, cause unknown): it is
// tried once more, and a second failure is the test's, with the system's error code.
ProcessResult run_process(const std::vector<std::string>& argv, const std::string& input,
                          const std::map<std::string, std::optional<std::string>>& env) {
  std::string why;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (attempt > 0) ::Sleep(200);
    // Only a failed start is tried again; a program that ran and returned an error code is not.
    // `why` holds the reason of the latest attempt.
    if (auto result = start_and_wait(argv, input, env, why)) return *result;
  }
  ProcessResult failed;
  failed.err = why;
  return failed;
}

}  // namespace korvel::testing
