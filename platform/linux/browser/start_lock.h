// One Start at a time for this user: the check whether a browser of the kind runs (a scan of
// /proc) and the start of the browser are one step under a lock file that every Tarsel of the
// user shares, so that of two dialogs started at the same moment one starts its browser and
// the other sees it running and refuses.
//
// The lock is taken by the check and held until the browser's process exists (a second
// Tarsel's scan then finds it), and at the latest until the main loop next runs: the start
// path runs no main loop between its check and the spawn, and a message box (the refusal, a
// failed switch, a failed start) gives the lock up before it is shown. It is never held across
// a modal loop or the browser's run, and never handed to a child (O_CLOEXEC).
#pragma once

#include <glib.h>

#include <chrono>
#include <functional>
#include <string>
#include <utility>

#include "platform/linux/support/unique_fd.h"

namespace platform::linux_desktop {

// An exclusive flock on one file, taken with a bound on the wait.
class StartLock {
 public:
  explicit StartLock(std::string path) : path_(std::move(path)) {}
  ~StartLock() { Release(); }
  StartLock(const StartLock&) = delete;
  StartLock& operator=(const StartLock&) = delete;

  // Waits at most bound for the lock (opening the file, made readable only by the user, on the
  // way). True when this object holds it now; false with the reason in problem when the file
  // cannot be had or another holder kept it for the whole bound. Taking it again while held
  // holds it still.
  bool Take(std::chrono::milliseconds bound, std::string* problem);
  // Gives the lock up (closing the file); nothing when it is not held.
  void Release();
  // Gives the lock up when the main loop is next idle, unless it has been given up before.
  void ReleaseAtNextIdle();
  bool Held() const { return static_cast<bool>(fd_); }
  const std::string& Path() const { return path_; }

 private:
  static gboolean ReleaseWhenIdle(gpointer self);

  std::string path_;
  UniqueFd fd_;
  guint idle_ = 0;
};

// The user's lock file: tarsel-start.lock in XDG_RUNTIME_DIR, else beside the registry store's
// file (whose folder is made, for the user alone, when it is missing).
std::string StartLockPath();

// How long a Start waits for another Tarsel's Start to reach its browser's spawn.
inline constexpr std::chrono::milliseconds kStartLockWait{5000};

// This process's lock on StartLockPath().
StartLock& ThisProcessStartLock();

// The check of a Start under the lock: takes it (a wait that runs out, or a file that cannot
// be had, is said in one line and the check runs without it), asks running(), and gives the
// lock up at once when a browser runs (no start follows); otherwise it stays held for the
// browser's start and is given up at the next idle of the main loop at the latest.
bool CheckUnderStartLock(StartLock& lock, std::chrono::milliseconds bound, const std::function<bool()>& running);

// The start that followed the check has its browser's process (or has failed, or is about to
// show a box): this process's lock is given up.
void ReleaseStartLock();

}  // namespace platform::linux_desktop
