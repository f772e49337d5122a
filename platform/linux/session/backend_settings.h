// The desktop backend's own settings, from the environment (Tarsel's configuration stays the
// settings file and the command line):
//   TARSEL_TRACE=1                 one line on standard error for each dialog window shown (its
//                                  client area and dialog base units) and each page click with
//                                  its result: for scripts that drive the window and for support
//   TARSEL_WEB_ACCELERATION=never  the page view's hardware acceleration: never (default: a
//                                  dialog this small starts faster and smaller in software),
//                                  on-demand or always
#pragma once

#include <string>
#include <string_view>

namespace platform::linux_desktop {

enum class WebAcceleration { Never, OnDemand, Always };

struct BackendSettings {
  bool trace = false;
  WebAcceleration webAcceleration = WebAcceleration::Never;
};

// Reads the settings from the values of the variables (nullptr: unset). An unknown value
// keeps the default and says so on standard error.
BackendSettings ParseBackendSettings(const char* trace, const char* webAcceleration);

// The settings of this process, read once from its environment.
const BackendSettings& Settings();

// One trace line on standard error when tracing is on.
void TraceLine(std::string_view line);
// A trace line that says when something happened: "EVENT at SECONDS.MICROSECONDS" since the
// epoch, as the benchmarks stamp their own events.
void TraceMoment(std::string_view event);

}  // namespace platform::linux_desktop
