// The signals that end a desktop session (SIGTERM, SIGHUP, SIGINT). Each is counted the moment
// it arrives, so that a wait outside the main loop (for the registry store's lock, say) can give
// up at once, and is handed to the main loop, which ends the session there.
#pragma once

#include <functional>

namespace platform::linux_desktop {

// Installs the handlers (once per process); onSignal runs on the main loop for each signal.
void WatchSessionSignals(std::function<void()> onSignal);

// Session signals that have arrived since the process started.
unsigned SessionSignalCount();

}  // namespace platform::linux_desktop
