// Waiting for a started browser's answer on the dialog's main loop. Every source of the main
// context is dispatched meanwhile, so browser events and the dialog's own events are handled
// while the answer is awaited, and handlers may nest as the program expects.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace platform::linux_desktop {

enum class MainLoopWaitEnd {
  kReady,     // ready() said so
  kClosed,    // closed() said so first
  kGone,      // alive went false: the waiting object itself has gone
  kTimedOut,  // the deadline passed
};

// Runs the default main context until one of the ends above. alive is looked at before anything
// else, so ready and closed are never called once the object they ask has gone.
MainLoopWaitEnd WaitOnMainLoop(const std::function<bool()>& ready, const std::function<bool()>& closed,
                               const std::shared_ptr<bool>& alive, std::chrono::steady_clock::time_point deadline);

}  // namespace platform::linux_desktop
