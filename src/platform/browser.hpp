#pragma once
// Opening the page in a browser's app window and watching that browser's process.
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace korvel::platform {

// Where the app window's browser profile lives: %LOCALAPPDATA%\Korvel Connector\window on
// Windows, ${XDG_CACHE_HOME:-~/.cache}/korvel-connector/window elsewhere.
[[nodiscard]] std::filesystem::path app_window_profile_dir();

// True for an http:// or https:// address, in any case. The address goes to a program as an
// argument of its own, so anything else (an option such as "--foo", a file name) is refused.
[[nodiscard]] bool is_web_address(std::string_view url);

class BrowserWindow {
 public:
  // Opens `url`: with the program KORVEL_BROWSER names when set (started directly, never through
  // a shell, the URL its only argument); else in an app window of an installed Chromium-based
  // browser (Edge, Chrome, Chromium on Windows; Chromium elsewhere) with a profile of its own;
  // else in the default browser, which leaves no process to watch. Only http:// and https://
  // addresses are taken (InvalidInput otherwise), so the address is never read as an option or
  // a file; on Windows KORVEL_BROWSER may not name a .cmd or .bat script.
  [[nodiscard]] static Result<BrowserWindow> open(const std::string& url);

  BrowserWindow(BrowserWindow&&) noexcept;
  BrowserWindow& operator=(BrowserWindow&&) noexcept;
  ~BrowserWindow();

  // A process of ours that can be watched (false for the default browser).
  [[nodiscard]] bool watched() const;
  // True while that process runs; always false when nothing is watched.
  [[nodiscard]] bool running();
  // How long the process lived, or has lived so far.
  [[nodiscard]] std::chrono::steady_clock::duration lifetime() const;
  // Brings the browser's windows to the front; false when there is none to bring (always on
  // Linux, where that needs the display server's own protocol).
  bool bring_forward();

 private:
  struct State;
  explicit BrowserWindow(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace korvel::platform
