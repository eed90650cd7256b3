#pragma once
// Orders every write of the files the connector manages (the Codex files, the client files and
// the connector's data folder) across threads and processes: the window, its watchdog, the
// command-line program and its watch loop may all run at once. A command takes it after its
// arguments are checked and holds it while it reads what it changes and writes; nested takes
// by the same thread are free.
#include <chrono>
#include <memory>

#include "base/error.hpp"

namespace korvel {

inline constexpr std::chrono::seconds kWriteLockWait{10};
inline constexpr std::string_view kWriteLockBusy =
    "Another Korvel Connector is changing these files; try again";

class WriteLock {
 public:
  // Creates the data folder and its "connector.lock" when missing. Waits at most
  // kWriteLockWait, then fails with kWriteLockBusy.
  [[nodiscard]] static Result<WriteLock> acquire();
  WriteLock(WriteLock&&) noexcept;
  WriteLock& operator=(WriteLock&&) = delete;
  ~WriteLock();

 private:
  struct Held;
  explicit WriteLock(std::unique_ptr<Held> held);
  std::unique_ptr<Held> held_;
};

}  // namespace korvel
