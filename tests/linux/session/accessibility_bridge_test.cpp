#include "platform/linux/session/accessibility_bridge.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>

namespace platform::linux_desktop {
namespace {

// The bridge stays on wherever a bus can be reached, however the desktop tells where it is; it
// goes off only where nothing names or holds one.
TEST(AccessibilityBusReachable, WhereverABusIsNamedOrListensInTheRuntimeFolder) {
  char withBus[] = "/tmp/tarsel-runtime-XXXXXX";
  char withoutBus[] = "/tmp/tarsel-runtime-XXXXXX";
  ASSERT_NE(mkdtemp(withBus), nullptr);
  ASSERT_NE(mkdtemp(withoutBus), nullptr);
  const std::string busPath = std::string(withBus) + "/bus";
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  busPath.copy(address.sun_path, sizeof address.sun_path - 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  struct Case {
    const char* accessibility;
    const char* session;
    std::string runtime;
    bool reachable;
  } cases[] = {
      {nullptr, nullptr, withBus, true},
      {nullptr, nullptr, withoutBus, false},
      {nullptr, nullptr, "", false},
      {nullptr, "", withoutBus, false},  // named empty: as unset
      {nullptr, "unix:path=/run/user/1000/bus", withoutBus, true},
      {"unix:abstract=/tmp/dbus-a11y", nullptr, withoutBus, true},
      {"", "", "/nonexistent", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AccessibilityBusReachable(c.accessibility, c.session, c.runtime), c.reachable)
        << (c.accessibility ? c.accessibility : "-") << " " << (c.session ? c.session : "-") << " " << c.runtime;

  close(listener);
  unlink(busPath.c_str());
  rmdir(withBus);
  rmdir(withoutBus);
}

}  // namespace
}  // namespace platform::linux_desktop
