// GTK's accessibility bridge, which shows the dialog, its page, its menu and its boxes to screen
// readers over AT-SPI. It finds the accessibility bus through the session bus; where no session
// bus can be reached the bridge only waits and complains, so there it is left off.
#pragma once

#include <string>

namespace platform::linux_desktop {

// Whether a bus that the bridge can use is there: the accessibility bus named directly
// (AT_SPI_BUS_ADDRESS), a session bus named (DBUS_SESSION_BUS_ADDRESS), or the user's bus at
// RUNTIME_DIR/bus, where GLib and libdbus look when no address is named. Null or empty
// addresses count as unset.
bool AccessibilityBusReachable(const char* accessibilityBusAddress, const char* sessionBusAddress,
                               const std::string& runtimeDir);

// Before GTK starts: turns the bridge off (NO_AT_BRIDGE=1) where no bus can be reached, unless the
// user has chosen either way already.
void KeepAccessibilityBridgeWhereReachable();

}  // namespace platform::linux_desktop
