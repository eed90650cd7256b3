/*
 * Converts text between UTF-8 and the UTF-16 of Windows calls, quotes arguments for a command
 * line, and turns Win32 error codes into the program's errors. Both conversions call the system
 * twice, first for the size and then for the text; win_error uses narrow for the system's message.
 */
#include "platform/wide_win.hpp"

namespace korvel::platform {

std::wstring widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  // The length is passed explicitly, so the input needs no terminator and the size counts none.
  // With no flags set, invalid bytes are replaced rather than refused.
  int size = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), size);
  return out;
}

std::string narrow(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  int size = ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr,
                                   0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), size,
                        nullptr, nullptr);
  return out;
}

// One argument as the C runtime's parser reads it back (CommandLineToArgvW's rules).
void append_argument(std::wstring& line, std::wstring_view arg) {
  // An empty argument must take the quoted path, or it would vanish from the line. No separating
  // space is added here; that is up to the caller.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
    line += arg;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      // Before a quote, the backslashes are doubled and one more escapes the quote: a\"b has one,
      // so 1 * 2 + 1 = 3 are written.
      line.append(backslashes * 2 + 1, L'\\');
    } else {
      line.append(backslashes, L'\\');
    }
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

Error win_error(DWORD code) {
  ErrorKind kind = ErrorKind::Os;
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      kind = ErrorKind::NotFound;
      break;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      kind = ErrorKind::AlreadyExists;
      break;
    case ERROR_TIMEOUT:
      kind = ErrorKind::TimedOut;
      break;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
      kind = ErrorKind::AccessDenied;
      break;
    default:
      break;
  }
  wchar_t* text = nullptr;
  // The system allocates the buffer and stores its address in text, which is why LocalFree follows
  // once narrow has copied it. Inserts such as %1 stay as they are, since no values are given for
  // them.
  DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = length ? narrow(std::wstring_view(text, length)) : std::string();
  if (text) ::LocalFree(text);
  // The system ends its messages with a period and a line break; our texts are one line.
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
    message.pop_back();
  }
  if (message.empty()) message = "Windows error " + std::to_string(code);
  return {kind, std::move(message)};
}

}  // namespace korvel::platform
