/*
 * Repairs the Codex connection while the connected flag file exists. watchdog_pass does one round
 * under the write lock and returns what it found; two loops drive it. keep_codex_connected runs on
 * the caller's thread, reports changes through `tell` and ends on `stop`, while
 * start_codex_watchdog runs silently on a detached thread that has no stop. The first pass of that
 * thread can be held back until release_codex_watchdog is called.
 */
#include "actions/codex_watchdog.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "actions/codex.hpp"
#include "base/api_key.hpp"
#include "base/constants.hpp"
#include "base/text.hpp"
#include "clients/codex/model_catalog.hpp"
#include "store/data_files.hpp"
#include "store/preferences.hpp"
#include "store/write_lock.hpp"

namespace korvel {

WatchdogReport watchdog_pass(const std::optional<std::string>& given_key) {
  using Outcome = WatchdogReport::Outcome;
  auto failed = [](std::string why) { return WatchdogReport{Outcome::Failed, std::move(why)}; };
  // Looked at without the lock first, so an idle pass costs one file check and holds nobody up.
  if (!path_exists(connected_flag_path())) return {};
  // Held for the whole pass, so a pass never falls between the steps of a running connect.
  auto lock = WriteLock::acquire();
  if (!lock) return failed(lock.error().message);
  // Looked at again, because the flag may have gone while this pass waited for the lock; repairing
  // then would undo a disconnect.
  if (!path_exists(connected_flag_path())) return {};
  CodexStatus status = codex_get_status();
  if (status.connected) {
    // The model cache is patched again even when the block is in place. If that fails the pass
    // counts as failed, although Codex is still connected.
    auto refreshed = refresh_models_cache(status.model.value_or(std::string(kDefaultModel)));
    if (!refreshed) return failed(refreshed.error().message);
    return {Outcome::Connected, {}};
  }
  auto key = given_key ? given_key : saved_korvel_api_key();
  if (!key) return failed("there is no Korvel API key to connect with");
  if (auto usable = read_api_key(*key); !usable) {
    if (has_control_character(*key)) return failed("the Korvel API key contains a control character");
    return failed(usable.error().message);
  }
  auto model = saved_korvel_model().value_or(std::string(kDefaultModel));
  auto connected = codex_connect(gateway_base_url(), model, *key, std::nullopt, "watchdog_repair");
  if (!connected) return failed(connected.error().message);
  return {Outcome::Repaired, connected->config_path};
}

void keep_codex_connected(const std::atomic<bool>& stop, std::chrono::seconds interval,
                          const std::optional<std::string>& key,
                          const std::function<void(const std::string&)>& tell) {
  // The failure told last. Passes that fail with "a", "a", "b" and then succeed give three
  // messages: "a", "b" and the end of the problem.
  std::optional<std::string> failing;
  while (!stop) {
    WatchdogReport report;
    try {
      report = watchdog_pass(key);
    } catch (const std::exception& e) {
      report = {WatchdogReport::Outcome::Failed, e.what()};
    }
    if (report.outcome == WatchdogReport::Outcome::Failed) {
      // An empty optional differs from every string, so the first failure is always told.
      if (failing != report.detail) tell("cannot keep Codex connected: " + report.detail);
      failing = report.detail;
    } else {
      // A repair is told in its own words, so the "problem is gone" line is left out. An idle pass
      // clears the failure without a word.
      if (report.outcome == WatchdogReport::Outcome::Repaired) {
        tell("Codex was disconnected; connected it again in " + report.detail);
      } else if (failing && report.outcome == WatchdogReport::Outcome::Connected) {
        tell("Codex is connected; the problem above is gone");
      }
      failing.reset();
    }
    const auto until = std::chrono::steady_clock::now() + interval;
    // Waiting in short steps lets `stop` take effect after about 100 ms instead of a whole
    // interval.
    while (!stop && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
}

namespace {

constexpr auto kInterval = std::chrono::seconds(20);

struct Release {
  std::mutex mutex;
  std::condition_variable changed;
  // Stays true once set, so a release that comes before the thread starts to wait is not lost.
  bool released = false;
};

Release& release() {
  // Never destroyed: the watchdog thread may still wait on it while the process ends.
  static auto* instance = new Release;
  return *instance;
}

}  // namespace

void release_codex_watchdog() {
  Release& r = release();
  {
    // The inner scope frees the mutex before the notification, so the woken thread can take it at
    // once.
    std::lock_guard lock(r.mutex);
    r.released = true;
  }
  r.changed.notify_all();
}

void start_codex_watchdog(FirstPass first) {
  std::thread([first] {
    if (first == FirstPass::WhenReleased) {
      Release& r = release();
      std::unique_lock lock(r.mutex);
      r.changed.wait_for(lock, kInterval, [&] { return r.released; });
    }
    for (;;) {
      try {
        (void)watchdog_pass();
      } catch (...) {
        // Nothing in a pass is shown to anyone; the next pass comes as usual.
      }
      // The pause starts when a pass ends: if a pass takes 3 seconds, the next begins 23 seconds
      // after it did.
      std::this_thread::sleep_for(kInterval);
    }
  }).detach();
}

}  // namespace korvel
