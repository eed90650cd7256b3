/*
 * Sorts system error numbers into the few kinds callers can tell apart, keeping the system's
 * message.
 */
#include "base/error.hpp"

#include <cerrno>

namespace korvel {

Error os_error(int errnum) {
  auto kind = errnum == ENOENT                                        ? ErrorKind::NotFound
              : errnum == EEXIST                                      ? ErrorKind::AlreadyExists
              : errnum == EACCES || errnum == EPERM || errnum == EROFS ? ErrorKind::AccessDenied
                                                                      : ErrorKind::Os;
  return {kind, std::generic_category().message(errnum)};
}

Error os_error(const std::error_code& ec) {
  // Other categories number their errors in their own way, so a 2 there need not mean ENOENT; only
  // their text is kept.
  if (ec.category() == std::generic_category() || ec.category() == std::system_category()) {
    return os_error(ec.value());
  }
  return {ErrorKind::Os, ec.message()};
}

}  // namespace korvel
