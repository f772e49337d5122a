/*
 * Runs the default main context one blocking step at a time until a condition, a lost owner or the
 * deadline ends the wait.
 */
#include "platform/linux/browser/main_loop_wait.h"

#include <glib.h>

#include <algorithm>

namespace platform::linux_desktop {

MainLoopWaitEnd WaitOnMainLoop(const std::function<bool()>& ready, const std::function<bool()>& closed,
                               const std::shared_ptr<bool>& alive, std::chrono::steady_clock::time_point deadline) {
  GMainContext* context = g_main_context_default();
  while (true) {
    // Checked first after every dispatch: a handler may have destroyed what ready and closed look
    // at.
    if (!*alive) return MainLoopWaitEnd::kGone;
    if (ready()) return MainLoopWaitEnd::kReady;
    if (closed()) return MainLoopWaitEnd::kClosed;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return MainLoopWaitEnd::kTimedOut;
    // Wake at the deadline even when nothing else happens on the loop.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
    // A remainder under 1 ms truncates to 0 and is raised to 1.
    const guint timer = g_timeout_add(static_cast<guint>(std::max<long long>(1, left)),
                                      [](gpointer) { return G_SOURCE_REMOVE; }, nullptr);
    g_main_context_iteration(context, TRUE);
    // A timer that fired has already removed itself.
    if (g_main_context_find_source_by_id(context, timer) != nullptr) g_source_remove(timer);
  }
}

}  // namespace platform::linux_desktop
