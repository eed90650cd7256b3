/*
 * Gives the program a hidden line read, UTF-8 text in both directions and a stop flag on the
 * Windows console. The hidden read and its control handler share the saved input handle and mode;
 * a non-null handle tells the handler that there is a mode to restore. Text comes from the console
 * and the command line as UTF-16 and is narrowed once it is complete.
 */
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
      // TRUE ends the handler chain, so on Ctrl+C the default handler, which would end the
      // process, is not reached.
      return TRUE;
    default:
      return FALSE;
  }
}

// The input console's mode before echo went off, for the Ctrl+C handler to put back.
HANDLE g_hidden_input = nullptr;
DWORD g_echoing_mode = 0;

BOOL WINAPI restore_echo(DWORD) {
  if (g_hidden_input) ::SetConsoleMode(g_hidden_input, g_echoing_mode);
  return FALSE;  // the next handler, in the end the default one, ends the process as usual
}

DWORD handle_id(Stream stream) {
  switch (stream) {
    case Stream::In:
      return STD_INPUT_HANDLE;
    case Stream::Out:
      return STD_OUTPUT_HANDLE;
    case Stream::Err:
      break;
  }
  return STD_ERROR_HANDLE;
}

constexpr std::size_t kMaxLine = 64 * 1024;

}  // namespace

bool is_terminal(Stream stream) {
  DWORD mode = 0;
  HANDLE h = ::GetStdHandle(handle_id(stream));
  // GetConsoleMode succeeds only on a console handle, so a stream redirected to a file or pipe
  // gives false.
  return h && h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode);
}

Result<std::optional<std::string>> read_hidden_line(std::string_view prompt) {
  HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (!input || input == INVALID_HANDLE_VALUE || !::GetConsoleMode(input, &mode)) {
    return std::unexpected(win_error(::GetLastError()));
  }
  // Control handlers run on a thread of their own, so the mode and handle are stored before
  // restore_echo is registered.
  g_echoing_mode = mode;
  g_hidden_input = input;
  ::SetConsoleCtrlHandler(restore_echo, TRUE);
  ::SetConsoleMode(input, (mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT |
                              ENABLE_PROCESSED_INPUT);
  std::fwrite(prompt.data(), 1, prompt.size(), stderr);
  std::fflush(stderr);

  std::wstring line;
  bool ended = false;
  DWORD failure = ERROR_SUCCESS;
  for (;;) {
    // One UTF-16 unit per call: a character outside the basic plane arrives as two units, which
    // are joined in the line before narrow() sees them.
    wchar_t c = 0;
    DWORD read = 0;
    if (!::ReadConsoleW(input, &c, 1, &read, nullptr)) {
      failure = ::GetLastError();
      break;
    }
    if (read == 0) {
      ended = line.empty();
      break;
    }
    if (c == L'\n') break;
    // Enter arrives as "\r\n" in line input mode; the carriage return is skipped and the line feed
    // ends the loop.
    if (c == L'\r') continue;
    if (line.size() < kMaxLine) line += c;
  }
  ::SetConsoleMode(input, mode);
  ::SetConsoleCtrlHandler(restore_echo, FALSE);
  g_hidden_input = nullptr;
  // The Enter typed was not shown.
  std::fputs("\n", stderr);
  if (failure != ERROR_SUCCESS) return std::unexpected(win_error(failure));
  // Ctrl+Z and Enter is the console's end of input.
  if (ended || line == L"\x1a") return std::optional<std::string>();
  return std::optional(narrow(line));
}

void use_exact_streams() {
  // In text mode the C runtime would write "\n" as "\r\n" and take Ctrl+Z in input as its end.
  for (std::FILE* stream : {stdin, stdout, stderr}) ::_setmode(::_fileno(stream), _O_BINARY);
  ::SetConsoleOutputCP(CP_UTF8);
}

std::vector<std::string> utf8_arguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  // A count that differs from argc means the two lists do not describe the same arguments, so the
  // ones main() received are used unchanged.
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
