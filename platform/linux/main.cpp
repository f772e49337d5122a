// The tarsel program on the Linux desktop: GTK up, the desktop installed as the platform,
// then the framework's start.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>

#include "framework/win_app.h"
#include "platform/linux/desktop_backend.h"

int main(int argc, char** argv) {
  // Without a session bus the accessibility bridge only waits and complains.
  setenv("NO_AT_BRIDGE", "1", 0);
  if (!gtk_init_check(&argc, &argv)) {
    std::fputs("tarsel: cannot open the display (is DISPLAY set?)\n", stderr);
    return 1;
  }
  linuxdesk::DesktopBackend desktop(argc, argv);
  desktop.EndSessionOnSignals();
  platform::InstallBackend(&desktop);
  const int status = AfxWinMain();
  platform::InstallBackend(nullptr);
  return status;
}
