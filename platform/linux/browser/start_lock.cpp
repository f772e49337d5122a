/*
 * Makes looking for a running browser and starting one a single step, by means of flock on a
 * per-user file. CheckUnderStartLock takes the lock, asks the caller's function, then either
 * releases at once or leaves the lock held with an idle callback as the latest release.
 * ReleaseStartLock gives it up sooner through the process-wide pointer. A filled fd_ means that
 * the flock is held.
 */
#include "platform/linux/browser/start_lock.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/error_line.h"
#include "platform/linux/store/registry_store.h"

namespace platform::linux_desktop {

namespace {
constexpr char kLockName[] = "tarsel-start.lock";
// How often a waiting Start looks whether the lock has come free.
constexpr std::chrono::milliseconds kRetry{10};
}  // namespace

bool StartLock::Take(std::chrono::milliseconds bound, std::string* problem) {
  if (fd_) return true;
  // Close-on-exec: a browser or guardian started while it is held must not keep it.
  UniqueFd fd(::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600));
  if (!fd) {
    *problem = "cannot open the start lock " + path_ + ": " + std::strerror(errno);
    return false;
  }
  struct stat facts {};
  if (::fstat(fd.Get(), &facts) != 0 || !S_ISREG(facts.st_mode)) {
    *problem = "the start lock " + path_ + " is not a regular file";
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + bound;
  // The lock is tried before the clock is read, so even a bound of zero gets one attempt. With a
  // bound of 25 ms and a lock that stays taken, tries come at about 0, 10, 20 and 25 ms.
  while (true) {
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) == 0) {
      fd_ = std::move(fd);
      return true;
    }
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      *problem = "cannot lock the start lock " + path_ + ": " + std::strerror(errno);
      return false;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      *problem = "another Start has held the start lock " + path_ + " for more than " +
                 std::to_string(bound.count()) + " ms";
      return false;
    }
    // Rounding up keeps a remainder such as 0.4 ms from becoming a zero wait, which would spin.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    ::poll(nullptr, 0, static_cast<int>(std::min(left, kRetry).count()));
  }
}

void StartLock::Release() {
  // The idle source holds a bare pointer to this object, so the destructor relies on its removal
  // here.
  if (idle_ != 0) g_source_remove(std::exchange(idle_, 0u));
  // Closing the only descriptor of the open file gives the flock up.
  fd_.Reset();
}

void StartLock::ReleaseAtNextIdle() {
  if (!fd_ || idle_ != 0) return;
  idle_ = g_idle_add(&StartLock::ReleaseWhenIdle, this);
}

gboolean StartLock::ReleaseWhenIdle(gpointer self) {
  auto* me = static_cast<StartLock*>(self);
  // Cleared first, so that Release does not also remove the source that the return value removes.
  me->idle_ = 0;
  me->Release();
  return G_SOURCE_REMOVE;
}

std::string StartLockPath() {
  // A relative value is passed over: it would name different files from different working
  // directories.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/')
    return std::string(runtime) + "/" + kLockName;
  const std::string folder = std::filesystem::path(UserRegistryFilePath()).parent_path().string();
  if (!folder.empty()) g_mkdir_with_parents(folder.c_str(), 0700);
  return (folder.empty() ? std::string(".") : folder) + "/" + kLockName;
}

namespace {
StartLock* thisProcess = nullptr;  // none until the first check asks for it
}  // namespace

StartLock& ThisProcessStartLock() {
  static StartLock lock(StartLockPath());
  // Noted so that ReleaseStartLock need not create the lock when no check was made.
  thisProcess = &lock;
  return lock;
}

bool CheckUnderStartLock(StartLock& lock, std::chrono::milliseconds bound, const std::function<bool()>& running) {
  std::string problem;
  if (!lock.Take(bound, &problem)) platform::ReportLine(problem + "; looking for a running browser without it");
  const bool found = running();
  if (found)
    lock.Release();  // no start follows: the program refuses
  else
    lock.ReleaseAtNextIdle();
  return found;
}

void ReleaseStartLock() {
  if (thisProcess != nullptr) thisProcess->Release();
}

}  // namespace platform::linux_desktop
