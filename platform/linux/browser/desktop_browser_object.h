// What every started browser on the desktop is beyond the protocol it speaks: its process,
// watched on the main loop from its first answer until it ends; the quit event, fired once when
// the process has gone, whoever ended it; a close that waits the browser's grace time and then
// ends whatever of it is left; and its one connection point.
#pragma once

#include <glib.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>

#include "platform/com_ptr.h"
#include "platform/connection_point.h"
#include "platform/started_browser_object.h"

namespace platform::linux_desktop {

// Why a browser could not be started, for the program's message box: the reason as a sentence,
// and the browser's own last words when it said any.
void DescribeStartFailure(std::string why, const std::string& browserSaid = {});

class DesktopBrowserObject : public platform::StartedBrowserObject {
 public:
  // --- IUnknown ---
  ULONG AddRef() final { return ++refs_; }
  ULONG Release() final {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  // --- IConnectionPointContainer ---
  HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) final;

 protected:
  explicit DesktopBrowserObject(std::chrono::milliseconds closeGrace);
  // A browser nobody asked to quit goes on running after the dialog; the main loop reaps it
  // whenever it ends.
  virtual ~DesktopBrowserObject();

  // From the browser's first answer on, its process is the main loop's to watch.
  void WatchProcess(pid_t pid);
  // Whether the process is watched and has not ended yet.
  bool ProcessWatched() const { return childWatch_ != 0; }
  // Quit: asks the browser to close (askToClose may wait for its answer up to CloseGrace()),
  // waits for the process to end within the grace time, then ends its whole process group.
  HRESULT CloseWithin(const std::function<void()>& askToClose);
  std::chrono::milliseconds CloseGrace() const { return closeGrace_; }
  // The process has gone: the browser's own clean-up, just before the quit event.
  virtual void ProcessEnded() = 0;

  bool exited_ = false;   // the process has ended
  bool closing_ = false;  // the browser has been asked to close

 private:
  static void OnChildExited(GPid pid, gint status, gpointer data);
  void OnExited();

  ULONG refs_ = 1;
  platform::ComPtr<platform::ConnectionPoint> events_;
  std::chrono::milliseconds closeGrace_;
  pid_t pid_ = -1;
  guint childWatch_ = 0;
  bool quitFired_ = false;
};

}  // namespace platform::linux_desktop
