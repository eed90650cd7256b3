// korvel-connector: the window (GTK and WebKitGTK), or the same page served to a browser.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/constants.hpp"
#include "actions/codex_watchdog.hpp"
#include "platform/console.hpp"
#include "platform/open_link.hpp"
#include "platform/credential_store.hpp"
#include "shell/window.hpp"
#include "web/app.hpp"
#include "web/options.hpp"

namespace {

constexpr const char* kUsage =
    "Usage: korvel-connector [--browser | --serve [--port N]]\n"
    "\n"
    "Opens the Korvel Connector window.\n"
    "\n"
    "  --browser     show the page in Chromium's app window (else the default browser),\n"
    "                served on 127.0.0.1 to that window alone\n"
    "  --serve       serve the page on 127.0.0.1 and print its address, token included,\n"
    "                for a browser elsewhere (ssh -L N:127.0.0.1:N); ends on Ctrl+C\n"
    "  --port N      the port for --serve (default: a free one)\n"
    "  --help        show this text\n";

void on_activate(GtkApplication* app, gpointer) {
  // One window only: a second activation brings the first one forward.
  if (GtkWindow* existing = gtk_application_get_active_window(app)) {
    gtk_window_present(existing);
    return;
  }
  // The page asks for the saved key on this thread as soon as it loads; connecting to the
  // keyring while the window and the page load keeps that call short.
  korvel::platform::credential_store_connect();
  GtkWidget* window = korvel::shell::create_main_window(app);
  gtk_window_present(GTK_WINDOW(window));
}

void fatal(const std::string& text) { std::fprintf(stderr, "korvel-connector: %s\n", text.c_str()); }

int run_gtk_window() {
  // Its first pass waits for the page: it would compete with the page's start-up calls, and its
  // keyring call would set up GLib's D-Bus types while this thread does, which can deadlock.
  try {
    korvel::start_codex_watchdog(korvel::FirstPass::WhenReleased);
  } catch (...) {
    std::fprintf(stderr, "fatal: failed to spawn thread\n");
    return EXIT_FAILURE;
  }
  // The window's class is the app id, so the desktop entry's StartupWMClass finds it.
  g_set_prgname(korvel::kAppId.data());
  GtkApplication* app = gtk_application_new(korvel::kAppId.data(), G_APPLICATION_DEFAULT_FLAGS);
  g_signal_connect(app, "activate", G_CALLBACK(on_activate), nullptr);
  // GTK sees none of the program's own options.
  char* no_args[] = {const_cast<char*>("korvel-connector"), nullptr};
  int status = g_application_run(G_APPLICATION(app), 1, no_args);
  g_object_unref(app);
  if (status != 0) {
    std::fprintf(stderr, "fatal: Korvel Connector could not be run (status %d)\n", status);
    return EXIT_FAILURE;
  }
  return EXIT_SUCCESS;
}

}  // namespace

int main(int argc, char** argv) {
  using Mode = korvel::web::WindowOptions::Mode;
  auto args = korvel::platform::utf8_arguments(argc, argv);
  if (!args.empty()) args.erase(args.begin());
  auto options = korvel::web::parse_window_options(args);
  if (!options) {
    fatal(options.error());
    return 2;
  }
  switch (options->mode) {
    case Mode::Window:
      return run_gtk_window();
    case Mode::Help:
      std::fputs(kUsage, stdout);
      return EXIT_SUCCESS;
    case Mode::Browser:
      return korvel::web::run_app_window(fatal, korvel::platform::open_link);
    case Mode::Serve:
      return korvel::web::run_page_server(options->port, fatal, korvel::platform::open_link);
    case Mode::Watch:
      fatal("--watch is the Windows program's; here use korvel-connector-cli watch");
      return 2;
    case Mode::PathAdd:
    case Mode::PathRemove:
      fatal("--path-add and --path-remove are the Windows installer's");
      return 2;
  }
  return EXIT_FAILURE;
}
