// korvel-connector.exe: the page in a browser's app window, the watchdog started at login, and
// the installer's PATH edits. A GUI program: it has no console to write to.
#include <windows.h>

#include <cstdlib>
#include <string>

#include "platform/app_state_dir.hpp"
#include "platform/console.hpp"
#include "platform/open_link.hpp"
#include "platform/user_path.hpp"
#include "platform/wide_win.hpp"
#include "web/app.hpp"
#include "web/options.hpp"

namespace {

constexpr const char* kUsage =
    "korvel-connector.exe [--watch | --path-add DIR | --path-remove DIR]\n"
    "\n"
    "Without an option: opens the Korvel Connector window.\n"
    "--watch: keeps Codex connected, without a window; logs to %LOCALAPPDATA%\\Korvel Connector\\watch.log.\n"
    "--path-add DIR, --path-remove DIR: add or remove DIR in your PATH.";

void message_box(const std::string& text, UINT icon) {
  ::MessageBoxW(nullptr, korvel::platform::widen(text).c_str(), L"Korvel Connector", MB_OK | icon);
}

void fatal(const std::string& text) { message_box(text, MB_ICONERROR); }

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  using Mode = korvel::web::WindowOptions::Mode;
  auto args = korvel::platform::utf8_arguments(__argc, __argv);
  if (!args.empty()) args.erase(args.begin());
  auto options = korvel::web::parse_window_options(args);
  if (!options) {
    fatal(options.error());
    return 2;
  }
  switch (options->mode) {
    case Mode::Window:
    case Mode::Browser:
      return korvel::web::run_app_window(fatal, korvel::platform::open_link);
    case Mode::Help:
      message_box(kUsage, MB_ICONINFORMATION);
      return EXIT_SUCCESS;
    case Mode::Serve:
      fatal("--serve is for Linux; here the window serves its page itself");
      return 2;
    case Mode::Watch:
      // Beside the browser profile, which the uninstaller removes with it.
      return korvel::web::run_logged_watchdog(korvel::platform::app_state_dir() / "watch.log");
    case Mode::PathAdd:
    case Mode::PathRemove: {
      // The installer runs these silently: the exit status is the answer.
      auto done = options->mode == Mode::PathAdd ? korvel::platform::add_user_path_entry(options->dir)
                                                 : korvel::platform::remove_user_path_entry(options->dir);
      return done ? EXIT_SUCCESS : EXIT_FAILURE;
    }
  }
  return EXIT_FAILURE;
}
