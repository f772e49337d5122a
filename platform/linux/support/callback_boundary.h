// The one boundary between C code (GLib, GTK, WebKit) and ours: an exception must never unwind
// through their frames, where it would end the process before the user's values are put back.
// Every function that C code calls is handed over as CallbackBoundary<&Function, Fallback>:
// an exception that reaches it is reported in one line on standard error, and the call returns
// Fallback (for a void function nothing) and the program carries on.
#pragma once

#include <type_traits>

namespace platform::linux_desktop {

// Reports the exception being handled, in one line naming the callback. Call only from a
// catch block.
void ReportCallbackFault(const char* callback) noexcept;

template <auto Callback, auto Fallback>
struct CallbackBoundaryOf;

template <typename R, typename... Args, R (*Callback)(Args...), auto Fallback>
struct CallbackBoundaryOf<Callback, Fallback> {
  static R Call(Args... args) noexcept {
    try {
      return Callback(args...);
    } catch (...) {
      ReportCallbackFault(__PRETTY_FUNCTION__);
      if constexpr (!std::is_void_v<R>) return static_cast<R>(Fallback);
    }
  }
};

// The C-callable form of Callback. Fallback is what a failed call answers: choose it so that C
// code does the harmless thing (FALSE lets GTK's own handler run, G_SOURCE_REMOVE ends a source).
template <auto Callback, auto Fallback = 0>
inline constexpr auto CallbackBoundary = &CallbackBoundaryOf<Callback, Fallback>::Call;

}  // namespace platform::linux_desktop
