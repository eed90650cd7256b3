#pragma once
// The elapsed time on standard error while a long command runs, when that is a terminal.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "platform/console.hpp"

namespace korvel::cli {

template <class Work>
auto with_progress(const std::string& what, Work work) {
  if (!platform::is_terminal(platform::Stream::Err)) return work();
  std::mutex mutex;
  std::condition_variable done_changed;
  bool done = false;
  std::thread ticker([&] {
    const auto start = std::chrono::steady_clock::now();
    std::unique_lock lock(mutex);
    do {
      auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::steady_clock::now() - start)
                         .count();
      std::fprintf(stderr, "\r%s %lld:%02lld ", what.c_str(), static_cast<long long>(seconds / 60),
                   static_cast<long long>(seconds % 60));
      std::fflush(stderr);
    } while (!done_changed.wait_for(lock, std::chrono::seconds(1), [&] { return done; }));
    std::fprintf(stderr, "\r\x1b[K");
    std::fflush(stderr);
  });
  // Stops the ticker however `work` ends; a joinable thread at unwinding would abort.
  struct StopTicker {
    std::mutex& mutex;
    std::condition_variable& changed;
    bool& done;
    std::thread& ticker;
    ~StopTicker() {
      {
        std::lock_guard lock(mutex);
        done = true;
      }
      changed.notify_one();
      ticker.join();
    }
  } stop{mutex, done_changed, done, ticker};
  auto result = work();
  return result;
}

}  // namespace korvel::cli
