#pragma once
#include <gtk/gtk.h>

namespace korvel::shell {

inline constexpr const char* kPageUri = "korvel://app/index.html";

// Creates the one main window with the page and the bridge.
GtkWidget* create_main_window(GtkApplication* app);

}  // namespace korvel::shell
