#include "clients/codex/watchdog.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/constants.hpp"
#include "base/text.hpp"
#include "clients/codex/codex.hpp"
#include "clients/codex/model_catalog.hpp"
#include "store/data_files.hpp"
#include "store/preferences.hpp"
#include "store/write_lock.hpp"

namespace korvel {

void watchdog_pass(const std::optional<std::string>& given_key) {
  if (!path_exists(connected_flag_path())) return;
  // Held for the whole pass, so a pass never falls between the steps of a running connect.
  auto lock = WriteLock::acquire();
  if (!lock || !path_exists(connected_flag_path())) return;
  CodexStatus status = codex_get_status();
  if (status.connected) {
    (void)refresh_models_cache(status.model.value_or(std::string(kDefaultModel)));
    return;
  }
  auto key = given_key ? given_key : saved_korvel_api_key();
  if (!key || has_control_character(*key)) return;
  auto model = saved_korvel_model().value_or(std::string(kDefaultModel));
  (void)codex_connect(gateway_base_url(), model, *key, std::nullopt, "watchdog_repair");
}

namespace {

constexpr auto kInterval = std::chrono::seconds(20);

struct Release {
  std::mutex mutex;
  std::condition_variable changed;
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
        watchdog_pass();
      } catch (...) {
        // Nothing in a pass is shown to anyone; the next pass comes as usual.
      }
      std::this_thread::sleep_for(kInterval);
    }
  }).detach();
}

}  // namespace korvel
