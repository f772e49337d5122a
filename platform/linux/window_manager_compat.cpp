/*
 * Forwards each window request to a single GTK or GDK call and keeps no state; WindowFrame returns
 * the rectangle GDK fills in.
 */
#include "platform/linux/window_manager_compat.h"

namespace linuxdesk {

void KeepWindowAbove(GtkWindow* window, bool above) { gtk_window_set_keep_above(window, above); }

void MoveWindow(GtkWindow* window, int x, int y) { gtk_window_move(window, x, y); }

void SkipTaskbar(GtkWindow* window, bool skip) { gtk_window_set_skip_taskbar_hint(window, skip); }

GdkRectangle WindowFrame(GdkWindow* window) {
  GdkRectangle frame{};
  gdk_window_get_frame_extents(window, &frame);
  return frame;
}

}  // namespace linuxdesk
