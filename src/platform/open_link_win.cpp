#include <windows.h>
#include <shellapi.h>

#include "platform/open_link.hpp"
#include "platform/wide_win.hpp"

namespace korvel::platform {

// The shell hands the link to the program registered for its scheme; no command interpreter
// ever sees it.
Status open_link(std::string_view url) {
  if (!is_openable_link(url)) {
    return std::unexpected(invalid("Only web, mail and phone links can be opened"));
  }
  std::wstring wide = widen(url);
  auto result = reinterpret_cast<INT_PTR>(
      ::ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (result > 32) return {};
  // Values up to 32 are error codes; SE_ERR_NOASSOC and the like are not Win32 codes, but the
  // last error says the same thing in the system's words.
  DWORD code = ::GetLastError();
  if (code == ERROR_SUCCESS) code = static_cast<DWORD>(result);
  Error error = win_error(code);
  error.kind = ErrorKind::Os;
  return std::unexpected(std::move(error));
}

}  // namespace korvel::platform
