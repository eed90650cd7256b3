#pragma once
// What both systems' instance claims share: the role names they accept, and how their listeners
// hand on a "show" request (one that comes before anyone listens waits for the callback).
#include <functional>
#include <mutex>
#include <string_view>

#include "base/error.hpp"

namespace korvel::platform {

// The role becomes part of file and object names.
[[nodiscard]] inline Status check_role(std::string_view role) {
  bool plain = !role.empty() && role.size() <= 32;
  for (char c : role) {
    plain = plain && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '_');
  }
  if (!plain) return std::unexpected(invalid("An instance role is a short name of letters, digits, '-' and '_'"));
  return {};
}

struct ShowRequests {
  std::mutex mutex;
  bool stopped = false;
  bool pending = false;
  std::function<void()> show;

  // Runs the callback outside the lock, so setting a new one never waits for it. `request` is
  // false when only the callback changed.
  void deliver(bool request) {
    std::function<void()> call;
    {
      std::lock_guard hold(mutex);
      if (stopped) return;
      if (request) pending = true;
      if (!pending || !show) return;
      pending = false;
      call = show;
    }
    call();
  }
};

}  // namespace korvel::platform
