// Driving the GLib main loop from a test, as the dialog's loop would run.
#pragma once

#include <glib.h>

#include <chrono>
#include <functional>

namespace platform::linux_desktop {

// Runs what the main loop has ready to run now, and nothing that waits for time.
inline void RunMainLoopUntilIdle() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

// Runs the main loop until the condition holds, or a generous time has passed; the condition.
inline bool RunMainLoopUntil(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!condition() && std::chrono::steady_clock::now() < deadline) {
    guint tick = g_timeout_add(10, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr);
    g_main_context_iteration(nullptr, TRUE);
    if (g_main_context_find_source_by_id(nullptr, tick)) g_source_remove(tick);
  }
  return condition();
}

}  // namespace platform::linux_desktop
