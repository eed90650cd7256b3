#pragma once
// One process per user for each role of the window program ("window", "watch").
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "base/error.hpp"

namespace korvel::platform {

class SingleInstance {
 public:
  // Claims `role` for this user: a named mutex on Windows, a lock file elsewhere. nullopt when
  // another process of the same user holds it.
  [[nodiscard]] static Result<std::optional<SingleInstance>> claim(std::string_view role);

  SingleInstance(SingleInstance&&) noexcept;
  SingleInstance& operator=(SingleInstance&&) noexcept;
  ~SingleInstance();

  // Calls `show`, from a thread of its own, whenever a second start of the same role asks; a
  // request that came before this call is answered once it is made. Best effort: when no pipe or
  // socket could be made, this instance still runs and the second start's request fails.
  // Releasing the claim waits for a callback in progress, so none may wait for the releasing
  // thread.
  void on_show_request(std::function<void()> show);
  // Calls `quit`, from a thread of its own, when an installer asks every running instance to
  // quit (a named event on Windows; never elsewhere).
  void on_quit_request(std::function<void()> quit);

 private:
  struct State;
  explicit SingleInstance(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Asks the process holding `role` to show itself ("show" over a per-user pipe or socket);
// NotFound when nothing holds it. A role is a short name of letters, digits, '-' and '_'.
Status ask_running_instance_to_show(std::string_view role);

}  // namespace korvel::platform
