// The yardstick of the start-up benchmark: the least a program needs to show a page file in a
// WebKitGTK window, with the view settings Tarsel uses (software drawing, no disk cache), the
// window of Tarsel's client size and nothing else.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>

#include "platform/linux/session/accessibility_bridge.h"

int main(int argc, char** argv) {
  // The accessibility bridge as Tarsel has it, so that both start with the same work.
  platform::linux_desktop::KeepAccessibilityBridgeWhereReachable();
  if (!gtk_init_check(&argc, &argv) || argc < 4) {
    std::fputs("usage: bare_webview FILE-URI WIDTH HEIGHT (with a display)\n", stderr);
    return 2;
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare");
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  gtk_widget_set_size_request(view, std::atoi(argv[2]), std::atoi(argv[3]));
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  g_object_unref(context);
  return 0;
}
