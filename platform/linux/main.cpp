// The tarsel program on the Linux desktop: GTK up, the desktop installed as the platform,
// then the framework's start.
#include <gtk/gtk.h>

#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/win_app.h"
#include "platform/linux/chromium_keeper.h"
#include "platform/linux/desktop_backend.h"

int main(int argc, char** argv) {
  // A browser whose pipe has gone never ends Tarsel or its keeper: writes to it fail with
  // EPIPE instead.
  signal(SIGPIPE, SIG_IGN);

  // Started by an earlier Tarsel to keep its browser running: nothing else to do.
  if (argc == 2 && std::strcmp(argv[1], linuxdesk::kBrowserKeeperOption) == 0) return linuxdesk::RunBrowserKeeper(3, 4);

  // The keeper is this very program, started through the kernel's own link to it: that still
  // works after an upgrade has replaced or removed the file.
  linuxdesk::SetBrowserKeeperProgram("/proc/self/exe");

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
