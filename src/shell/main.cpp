// korvel-connector: the window.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>

#include "base/constants.hpp"
#include "clients/codex/watchdog.hpp"
#include "platform/credential_store.hpp"
#include "shell/window.hpp"

namespace {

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

}  // namespace

int main(int, char**) {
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
  // The program takes no command-line options.
  char* no_args[] = {const_cast<char*>("korvel-connector"), nullptr};
  int status = g_application_run(G_APPLICATION(app), 1, no_args);
  g_object_unref(app);
  if (status != 0) {
    std::fprintf(stderr, "fatal: Korvel Connector could not be run (status %d)\n", status);
    return EXIT_FAILURE;
  }
  return EXIT_SUCCESS;
}
