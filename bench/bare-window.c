/* The yardstick for bench/startup: a bare GTK 4 + WebKitGTK 6 window of the connector's size that
 * loads a small page and receives one script message from it. When the message arrives it writes
 * the wall-clock time (nanoseconds since the epoch) to the file named by its first argument and
 * keeps running until the benchmark ends it, so its processes can be measured first. */
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <stdio.h>
#include <time.h>

static const char *page =
    "<!doctype html><html><head><meta charset='utf-8'><title>Bare</title></head>"
    "<body><p>Bare window</p>"
    "<script>window.webkit.messageHandlers.done.postMessage('ready');</script>"
    "</body></html>";

static void on_message(WebKitUserContentManager *manager, JSCValue *value, gpointer path) {
  (void)manager;
  (void)value;
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  FILE *out = fopen(path, "w");
  if (out) {
    fprintf(out, "%lld\n", (long long)now.tv_sec * 1000000000LL + now.tv_nsec);
    fclose(out);
  }
}

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s TIMESTAMP_FILE\n", argv[0]);
    return 2;
  }
  gtk_init();
  GtkWidget *window = gtk_window_new();
  gtk_window_set_title(GTK_WINDOW(window), "Bare window");
  gtk_window_set_default_size(GTK_WINDOW(window), 900, 780);

  WebKitUserContentManager *content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(content, "done", NULL);
  g_signal_connect(content, "script-message-received::done", G_CALLBACK(on_message), argv[1]);
  GtkWidget *view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, NULL));
  g_object_unref(content);
  gtk_window_set_child(GTK_WINDOW(window), view);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page, "about:blank");
  gtk_window_present(GTK_WINDOW(window));

  GMainLoop *loop = g_main_loop_new(NULL, FALSE);
  g_main_loop_run(loop);
  return 0;
}
