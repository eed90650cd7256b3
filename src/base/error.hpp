#pragma once
// One user-facing error text plus a kind; every fallible core function returns one of these.
#include <expected>
#include <string>
#include <system_error>

namespace korvel {

// Unavailable: a service the call needs (the credential store) is not running at all.
// AccessDenied: the system refused for want of rights (or a read-only file system).
enum class ErrorKind { NotFound, AlreadyExists, TimedOut, Os, InvalidInput, Unavailable, AccessDenied };

struct Error {
  ErrorKind kind = ErrorKind::Os;
  std::string message;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

[[nodiscard]] inline Error invalid(std::string message) { return {ErrorKind::InvalidInput, std::move(message)}; }

// The operating system's own message for an errno value, unchanged.
[[nodiscard]] Error os_error(int errnum);
[[nodiscard]] Error os_error(const std::error_code& ec);

}  // namespace korvel
