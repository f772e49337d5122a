// The window requests that only an X11 window manager carries out: under X11 itself, and under
// XWayland on a Wayland desktop. On a native Wayland display GTK passes them on and the
// compositor decides (it keeps no window above others at a client's asking, places windows
// itself, and draws no frame of its own around a window with a header bar). So the dialog
// prefers the X11 display where there is one (XWayland), and says once what it cannot honour
// where there is none. The dialog's code says what it wants through these; this file is where
// they depend on the session.
#pragma once

#include <gtk/gtk.h>

namespace platform::linux_desktop {

// Before gtk_init: X11 first, Wayland only when no X display opens. A GDK_BACKEND the user set
// is left to decide.
void PreferX11Display();

// After gtk_init: on a native Wayland display, one line on standard error naming the settings
// the compositor decides.
void SayWhatAWaylandDisplayCannotHonour();

// Above every other window, or back among them (_NET_WM_STATE_ABOVE).
void KeepWindowAbove(GtkWindow* window, bool above);
// The window's frame to this place on the screen.
void MoveWindow(GtkWindow* window, int x, int y);
// No task bar button of its own (_NET_WM_STATE_SKIP_TASKBAR).
void SkipTaskbar(GtkWindow* window, bool skip);
// The window's place and outer size on screen: with the window manager's frame where it draws
// one, else the window's own (its header bar included).
GdkRectangle WindowFrame(GdkWindow* window);

}  // namespace platform::linux_desktop
