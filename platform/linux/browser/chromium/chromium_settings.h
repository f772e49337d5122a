// The backend's own settings for the browser, from the environment.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace platform::linux_desktop {

struct ChromiumSettings {
  std::string binary = "/usr/lib/chromium/chromium";  // TARSEL_BROWSER
  std::string profile;                                // TARSEL_BROWSER_PROFILE; empty: the user's own
  std::vector<std::string> extraArguments;            // TARSEL_BROWSER_ARGS, split as a shell does
  std::chrono::milliseconds answerTimeout = std::chrono::seconds(20);
  std::chrono::milliseconds closeGrace = std::chrono::seconds(5);  // from Quit to the end of its processes

  static ChromiumSettings FromEnvironment();
};

}  // namespace platform::linux_desktop
