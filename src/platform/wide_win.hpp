#pragma once
// UTF-8 inside, UTF-16 at the Windows boundary; Win32 error codes as our errors.
#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace korvel::platform {

[[nodiscard]] std::wstring widen(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
[[nodiscard]] std::string narrow(std::wstring_view utf16);

// The text a Win32 call writes into a buffer: the call answers the length written, or, when the
// buffer is too small, the size it needs; nullopt when it answers 0 (GetLastError says why).
template <class Call>
[[nodiscard]] std::optional<std::wstring> filled_by(Call call) {
  std::wstring text(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = call(text.data(), static_cast<DWORD>(text.size()));
    if (n == 0) return std::nullopt;
    const bool fits = n < text.size();
    text.resize(n);
    if (fits) return text;
  }
}

// Appends one argument to a command line so that the C runtime's parser (CommandLineToArgvW's
// rules) reads it back unchanged.
void append_argument(std::wstring& line, std::wstring_view arg);

// The system's own message for a Win32 error code, with the kind our callers test for.
[[nodiscard]] Error win_error(DWORD code);
[[nodiscard]] inline Error last_error() { return win_error(::GetLastError()); }

// Closes a kernel handle when it goes out of scope.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  Handle(Handle&& other) noexcept : h_(other.release()) {}
  Handle& operator=(Handle&& other) noexcept {
    reset(other.release());
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }

  [[nodiscard]] HANDLE get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }
  HANDLE release() {
    HANDLE h = h_;
    h_ = nullptr;
    return h;
  }
  void reset(HANDLE h = nullptr) {
    if (h_) ::CloseHandle(h_);
    h_ = h;
  }

 private:
  HANDLE h_ = nullptr;
};

}  // namespace korvel::platform
