// The browser's process: started without a shell in a session of its own, with the two
// DevTools pipes on its fds 3 and 4, and ended or reaped so that nothing is left behind.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/linux/support/unique_fd.h"

namespace platform::linux_desktop {

class ChromiumProcess {
 public:
  // Starts argv[0] with argv; on failure returns an empty process and fills error.
  static ChromiumProcess Spawn(const std::vector<std::string>& argv, std::string* error);

  ChromiumProcess() = default;
  ~ChromiumProcess();  // kills and reaps a process that is still owned
  ChromiumProcess(ChromiumProcess&& other) noexcept;
  ChromiumProcess& operator=(ChromiumProcess&& other) noexcept;

  explicit operator bool() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }
  // The pipe ends on this side: commands go to toBrowser, replies and events come from fromBrowser.
  UniqueFd TakeToBrowser() { return std::move(toBrowser_); }
  UniqueFd TakeFromBrowser() { return std::move(fromBrowser_); }
  // The read end of the browser's standard error.
  UniqueFd TakeErrors() { return std::move(errors_); }

  // Ends the browser's whole process group at once and waits for the process itself.
  void KillAndReap();
  // Gives the process up to someone else who reaps it (the main loop's child watch).
  pid_t Release() { return std::exchange(pid_, -1); }

 private:
  pid_t pid_ = -1;
  UniqueFd toBrowser_;
  UniqueFd fromBrowser_;
  UniqueFd errors_;
};

}  // namespace platform::linux_desktop
