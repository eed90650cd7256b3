#pragma once
// What a long command is doing, on standard error: on a terminal a spinner and the elapsed time,
// redrawn until the work ends; elsewhere, if asked, the step as a plain line.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "platform/console.hpp"

namespace korvel::cli {

enum class Off {
  Quiet,      // not a terminal: nothing is said
  PlainLine,  // not a terminal: the step once, as a line of its own
};

template <class Work>
auto with_progress(const std::string& what, Work work, Off off = Off::Quiet) {
  if (!platform::is_terminal(platform::Stream::Err)) {
    if (off == Off::PlainLine) {
      std::fprintf(stderr, "%s\n", what.c_str());
      std::fflush(stderr);
    }
    return work();
  }
  std::mutex mutex;
  std::condition_variable done_changed;
  bool done = false;
  std::thread ticker([&] {
    static constexpr char kSpinner[] = {'|', '/', '-', '\\'};
    const auto start = std::chrono::steady_clock::now();
    std::unique_lock lock(mutex);
    long long seconds = 0;
    unsigned frame = 0;
    do {
      seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start)
                    .count();
      std::fprintf(stderr, "\r%c %s %lld:%02lld ", kSpinner[frame++ % sizeof kSpinner], what.c_str(),
                   seconds / 60, seconds % 60);
      std::fflush(stderr);
    } while (!done_changed.wait_for(lock, std::chrono::milliseconds(250), [&] { return done; }));
    // A step that said a line keeps it, with the time it took; a quiet one leaves no trace.
    if (off == Off::PlainLine) {
      std::fprintf(stderr, "\r\x1b[K%s %lld:%02lld\n", what.c_str(), seconds / 60, seconds % 60);
    } else {
      std::fprintf(stderr, "\r\x1b[K");
    }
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
