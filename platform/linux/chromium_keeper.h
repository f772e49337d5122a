// Keeping a started browser alive after Tarsel ends.
//
// The browser ends as soon as its DevTools pipe goes, so a browser that Tarsel leaves running
// (the dialog closed by its close box, say) would die with Tarsel. A small keeper process, the
// tarsel program itself started with kBrowserKeeperOption, takes the pipe over: it keeps it
// open, reads what the browser says, and closes the browser when the user closes its last
// window (a browser started without a window of its own would otherwise stay, invisible).
#pragma once

#include <string>
#include <string_view>

#include "platform/linux/chromium_page_watch.h"
#include "platform/linux/chromium_process.h"

namespace linuxdesk {

inline constexpr const char* kBrowserKeeperOption = "--tarsel-browser-keeper";

// The program that serves as the keeper (the tarsel program itself). Unset, no browser is
// handed over: it ends with its pipe.
void SetBrowserKeeperProgram(std::string program);

// Hands the browser's pipe ends to a new keeper process. False (the ends closed, so the browser
// ends) when there is no keeper program or it cannot be started.
bool HandOverToKeeper(UniqueFd toBrowser, UniqueFd fromBrowser);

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

// The keeper's whole life, over the pipe ends it finds as fds 3 (to the browser) and 4 (from
// it); returns when the browser has gone. The process's exit status.
int RunBrowserKeeper(int toBrowser, int fromBrowser);

}  // namespace linuxdesk
