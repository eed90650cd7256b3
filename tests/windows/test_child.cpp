// A child program for the process tests on Windows:
//   args A B ...        prints each argument on a line of its own
//   exit N OUT ERR      writes OUT and ERR, exits with N (decimal, may exceed 2^31)
//   flood BYTES         writes BYTES bytes to standard output and as many to standard error
//   sleep SECONDS       sleeps
//   tree PIDFILE        starts "sleep 60" as its own child, writes that child's id to PIDFILE,
//                       then sleeps 60 seconds itself
// With KORVEL_TEST_CHILD_RECORD set it is a browser instead: it writes its arguments, one per
// line, to that file, then waits until the file KORVEL_TEST_CHILD_RELEASE names exists.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void write_all(HANDLE out, const std::string& text) {
  DWORD n = 0;
  for (std::size_t done = 0; done < text.size(); done += n) {
    if (!::WriteFile(out, text.data() + done, static_cast<DWORD>(text.size() - done), &n, nullptr)) return;
  }
}

std::string narrow(const wchar_t* text) {
  int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  return out;
}

std::wstring variable(const wchar_t* name) {
  wchar_t value[32768];
  DWORD n = ::GetEnvironmentVariableW(name, value, 32768);
  return n > 0 && n < 32768 ? std::wstring(value, n) : std::wstring();
}

int record(int argc, wchar_t** argv, const std::wstring& into) {
  std::wstring partial = into + L".tmp";
  HANDLE file = ::CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  for (int i = 1; i < argc; ++i) write_all(file, narrow(argv[i]) + "\n");
  ::CloseHandle(file);
  ::MoveFileExW(partial.c_str(), into.c_str(), MOVEFILE_REPLACE_EXISTING);
  std::wstring release = variable(L"KORVEL_TEST_CHILD_RELEASE");
  while (!release.empty() && ::GetFileAttributesW(release.c_str()) == INVALID_FILE_ATTRIBUTES) ::Sleep(20);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (std::wstring into = variable(L"KORVEL_TEST_CHILD_RECORD"); !into.empty()) return record(argc, argv, into);
  HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
  std::wstring mode = argc > 1 ? argv[1] : L"";
  if (mode == L"args") {
    for (int i = 2; i < argc; ++i) write_all(out, narrow(argv[i]) + "\n");
    return 0;
  }
  if (mode == L"exit" && argc == 5) {
    write_all(out, narrow(argv[3]));
    write_all(err, narrow(argv[4]));
    return static_cast<int>(std::wcstoul(argv[2], nullptr, 10));
  }
  if (mode == L"flood" && argc == 3) {
    std::string chunk(65536, 'x');
    for (unsigned long left = std::wcstoul(argv[2], nullptr, 10); left > 0;) {
      std::size_t n = left < chunk.size() ? left : chunk.size();
      write_all(out, chunk.substr(0, n));
      write_all(err, chunk.substr(0, n));
      left -= static_cast<unsigned long>(n);
    }
    return 0;
  }
  if (mode == L"sleep" && argc == 3) {
    ::Sleep(static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10) * 1000));
    return 0;
  }
  if (mode == L"tree" && argc == 3) {
    wchar_t self[MAX_PATH];
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring line = L"\"" + std::wstring(self) + L"\" sleep 60";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(self, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
      return 90;
    }
    HANDLE pid_file = ::CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    write_all(pid_file, std::to_string(info.dwProcessId));
    ::CloseHandle(pid_file);
    write_all(out, "started\n");
    ::Sleep(60000);
    return 0;
  }
  write_all(err, "usage: korvel_test_child args|exit|flood|sleep|tree ...\n");
  return 2;
}
