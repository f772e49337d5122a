// Wayland sessions. A native Wayland window cannot keep itself above others or have its outer
// size set (the compositor decides both), while a window through XWayland can, as on X11. So
// the dialog prefers the X11 display where there is one, and says once what it cannot honour
// where there is none.
#pragma once

namespace linuxdesk {

// Before gtk_init: X11 first, Wayland only when no X display opens. A GDK_BACKEND the user set
// is left to decide.
void PreferX11Display();

// After gtk_init: on a native Wayland display, one line on standard error naming the settings
// the compositor decides.
void SayWhatAWaylandDisplayCannotHonour();

}  // namespace linuxdesk
