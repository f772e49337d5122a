// Keeping a started browser alive after Tarsel ends.
//
// The browser ends as soon as its DevTools pipe goes, so a browser that Tarsel leaves running
// (the dialog closed by its close box, or Tarsel killed) would die with Tarsel. Tarsel's guardian
// (guardian.h) holds the pipe from the browser's start, and once Tarsel has gone keeps it: it
// reads what the browser says, and closes the browser when the user closes its last window (a
// browser started without a window of its own would otherwise stay, invisible).
#pragma once

#include <string>
#include <string_view>

#include "platform/linux/browser/chromium/chromium_page_watch.h"
#include "platform/linux/browser/chromium/chromium_process.h"

namespace platform::linux_desktop {

// What the keeper makes of the browser's messages: the pages open when it took over, then every
// page that comes and goes; once the user has closed the last one, the browser is closed too.
class KeeperWatch {
 public:
  // The command that asks for the pages open now; the keeper sends it first.
  static std::string FirstCommand();
  // One message as the browser sent it (any text at all); true, once, when the browser is to
  // be closed now.
  bool Take(std::string_view message);
  // The command that closes the browser.
  static std::string CloseCommand();

 private:
  PageWatch pages_;
  bool closing_ = false;
};

// Keeps the browser over its pipe ends (to it, from it); returns when the browser has gone.
// The exit status.
int RunBrowserKeeper(int toBrowser, int fromBrowser);

}  // namespace platform::linux_desktop
