/*
 * Tells GDK which display backend to try first, reports once a display is open if it turned out to
 * be a Wayland one, and otherwise forwards window requests straight to GTK and GDK.
 */
#include "platform/linux/window/window_manager_compat.h"

#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include <cstdlib>

#include "platform/error_line.h"

namespace platform::linux_desktop {

void PreferX11Display() {
  const char* chosen = std::getenv("GDK_BACKEND");
  // A GDK_BACKEND that is set but empty counts as not set.
  if (chosen != nullptr && *chosen != '\0') return;
  gdk_set_allowed_backends("x11,*");
}

void SayWhatAWaylandDisplayCannotHonour() {
#ifdef GDK_WINDOWING_WAYLAND
  GdkDisplay* display = gdk_display_get_default();
  // Under XWayland GDK holds an X11 display, so this test fails there and nothing is reported.
  if (display == nullptr || !GDK_IS_WAYLAND_DISPLAY(display)) return;
  platform::ReportLine(
      "a Wayland display without X11 (no XWayland): AlwaysOnTop and the outer size "
      "(DialogWidth, DialogHeight) are left to the compositor");
#endif
}

void KeepWindowAbove(GtkWindow* window, bool above) { gtk_window_set_keep_above(window, above); }

void MoveWindow(GtkWindow* window, int x, int y) { gtk_window_move(window, x, y); }

void SkipTaskbar(GtkWindow* window, bool skip) { gtk_window_set_skip_taskbar_hint(window, skip); }

GdkRectangle WindowFrame(GdkWindow* window) {
  GdkRectangle frame{};
  gdk_window_get_frame_extents(window, &frame);
  return frame;
}

}  // namespace platform::linux_desktop
