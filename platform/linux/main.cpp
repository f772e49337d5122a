// The tarsel program on the Linux desktop: GTK up, the desktop installed as the platform,
// then the framework's start.
#include <gtk/gtk.h>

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
  // Started by an earlier Tarsel to keep its browser running: nothing else to do.
  if (argc == 2 && std::strcmp(argv[1], linuxdesk::kBrowserKeeperOption) == 0) return linuxdesk::RunBrowserKeeper(3, 4);

  char self[PATH_MAX] = {};
  if (readlink("/proc/self/exe", self, sizeof self - 1) > 0) linuxdesk::SetBrowserKeeperProgram(self);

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
