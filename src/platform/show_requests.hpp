#pragma once
// How both systems' instance listeners hand on a "show" request: one that comes before anyone
// listens waits for the callback.
#include <functional>
#include <mutex>

namespace korvel::platform {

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
