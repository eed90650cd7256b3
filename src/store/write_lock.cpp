#include "store/write_lock.hpp"

#include <mutex>
#include <optional>

#include "platform/files.hpp"
#include "store/data_files.hpp"

namespace korvel {

namespace {

std::recursive_timed_mutex& thread_lock() {
  static std::recursive_timed_mutex lock;
  return lock;
}

// How many WriteLocks this thread holds; the file lock is taken by the first only.
thread_local int depth = 0;
// The process's one hold on the lock file, owned by the outermost WriteLock.
std::optional<platform::FileLock>& file_lock() {
  static std::optional<platform::FileLock> lock;
  return lock;
}

Error busy() { return {ErrorKind::TimedOut, std::string(kWriteLockBusy)}; }

}  // namespace

struct WriteLock::Held {
  std::unique_lock<std::recursive_timed_mutex> thread;
};

Result<WriteLock> WriteLock::acquire() {
  const auto deadline = std::chrono::steady_clock::now() + kWriteLockWait;
  std::unique_lock thread(thread_lock(), std::defer_lock);
  if (!thread.try_lock_until(deadline)) return std::unexpected(busy());
  if (depth == 0) {
    if (auto made = platform::create_dirs(data_dir()); !made) return std::unexpected(made.error());
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    auto held = platform::FileLock::acquire(write_lock_path(), std::max(left, std::chrono::milliseconds(0)));
    if (!held) {
      if (held.error().kind == ErrorKind::TimedOut) return std::unexpected(busy());
      return std::unexpected(held.error());
    }
    file_lock().emplace(std::move(*held));
  }
  ++depth;
  return WriteLock(std::make_unique<Held>(Held{std::move(thread)}));
}

WriteLock::WriteLock(std::unique_ptr<Held> held) : held_(std::move(held)) {}
WriteLock::WriteLock(WriteLock&&) noexcept = default;

WriteLock::~WriteLock() {
  if (!held_) return;
  if (--depth == 0) file_lock().reset();
  // held_ releases the thread lock last.
}

}  // namespace korvel
