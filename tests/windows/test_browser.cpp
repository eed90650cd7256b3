// Stands in for the browser that korvel-connector.exe opens (KORVEL_BROWSER) in the Wine tests:
//   URL...              writes its arguments, a line each, to the file KORVEL_TEST_BROWSER_LOG
//                       names, then stays until "<that file>.exit" exists
//   --run COMMAND_LINE  starts COMMAND_LINE as Windows starts a Run value at login, and returns
#include <windows.h>

#include <string>

namespace {

std::string narrow(const wchar_t* text) {
  int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  return out;
}

bool exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 3 && std::wstring(argv[1]) == L"--run") {
    std::wstring line = argv[2];
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &process)) {
      return 1;
    }
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return 0;
  }
  wchar_t log[MAX_PATH * 4];
  DWORD length = ::GetEnvironmentVariableW(L"KORVEL_TEST_BROWSER_LOG", log, MAX_PATH * 4);
  if (length == 0 || length >= MAX_PATH * 4) return 2;
  std::string text;
  for (int i = 1; i < argc; ++i) text += narrow(argv[i]) + "\n";
  // Written whole under another name first: the test reads the file as soon as it appears.
  std::wstring partial = std::wstring(log) + L".part";
  HANDLE file = ::CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 3;
  DWORD written = 0;
  ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  ::CloseHandle(file);
  if (!::MoveFileExW(partial.c_str(), log, MOVEFILE_REPLACE_EXISTING)) return 4;
  const std::wstring stop = std::wstring(log) + L".exit";
  while (!exists(stop)) ::Sleep(100);
  return 0;
}
