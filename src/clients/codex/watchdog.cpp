#include "clients/codex/watchdog.hpp"

#include <chrono>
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
  (void)codex_connect(gateway_base_url(), model, *key);
}

void start_codex_watchdog() {
  std::thread([] {
    for (;;) {
      try {
        watchdog_pass();
      } catch (...) {
        // Nothing in a pass is shown to anyone; the next pass comes as usual.
      }
      std::this_thread::sleep_for(std::chrono::seconds(20));
    }
  }).detach();
}

}  // namespace korvel
