#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>

#include <cstdio>

#include "platform/console.hpp"
#include "platform/wide_win.hpp"

namespace korvel::platform {

namespace {

std::atomic<bool>* g_flag = nullptr;

BOOL WINAPI on_console_event(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      if (g_flag) g_flag->store(true);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

bool is_terminal(Stream stream) {
  DWORD mode = 0;
  HANDLE h = ::GetStdHandle(stream == Stream::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  return h && h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode);
}

void use_exact_streams() {
  for (std::FILE* stream : {stdin, stdout, stderr}) ::_setmode(::_fileno(stream), _O_BINARY);
  ::SetConsoleOutputCP(CP_UTF8);
}

std::vector<std::string> utf8_arguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (!wide || count != argc) {
    if (wide) ::LocalFree(wide);
    return {argv, argv + argc};
  }
  std::vector<std::string> args;
  for (int i = 0; i < count; ++i) args.push_back(narrow(wide[i]));
  ::LocalFree(wide);
  return args;
}

void stop_on_request(std::atomic<bool>& flag) {
  g_flag = &flag;
  ::SetConsoleCtrlHandler(on_console_event, TRUE);
}

}  // namespace korvel::platform
