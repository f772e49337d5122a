// Waiting for a started browser's answer on the dialog's main loop. Every source of the main
// context is dispatched meanwhile, so browser events and the dialog's own events are handled
// while the answer is awaited, and handlers may nest as the program expects.
#pragma once

#include <glib.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace platform::linux_desktop {

// The replies a connection's callers wait for, by command id. Reply has an `error` text.
template <typename Reply>
class AwaitedReplies {
 public:
  // Runs the main loop until the reply to command id has come (then it is returned), the
  // connection has closed (isOpen false: closedWhy), the timeout has passed, or the connection
  // itself has gone (alive false: nothing of it is touched again).
  Reply Await(int id, const std::string& method, const std::string& closedWhy, const std::function<bool()>& isOpen,
              const std::shared_ptr<bool>& alive, std::chrono::milliseconds timeout) {
    awaited_.push_back(id);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    GMainContext* context = g_main_context_default();
    Reply reply;
    while (true) {
      if (!*alive) {
        reply.error = "the browser connection went away";
        return reply;
      }
      const auto found = std::find_if(replies_.begin(), replies_.end(), [id](const auto& r) { return r.first == id; });
      if (found != replies_.end()) {
        reply = std::move(found->second);
        replies_.erase(found);
        break;
      }
      if (!isOpen()) {
        reply.error = closedWhy + " before it answered " + method;
        break;
      }
      const auto now = std::chrono::steady_clock::now();
      if (now >= deadline) {
        reply.error = "the browser did not answer " + method + " in time";
        break;
      }
      // Wake at the deadline even when nothing else happens on the loop.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
      const guint timer = g_timeout_add(static_cast<guint>(std::max<long long>(1, left)),
                                        [](gpointer) { return G_SOURCE_REMOVE; }, nullptr);
      g_main_context_iteration(context, TRUE);
      if (g_main_context_find_source_by_id(context, timer) != nullptr) g_source_remove(timer);
    }
    awaited_.erase(std::remove(awaited_.begin(), awaited_.end(), id), awaited_.end());
    return reply;
  }

  // A reply has come: kept for the caller waiting for it; dropped when nobody waits.
  void Deliver(int id, Reply reply) {
    if (std::find(awaited_.begin(), awaited_.end(), id) == awaited_.end()) return;
    replies_.emplace_back(id, std::move(reply));
  }

 private:
  std::vector<int> awaited_;                      // ids that a caller is waiting for
  std::vector<std::pair<int, Reply>> replies_;    // replies that a waiting caller will take
};

}  // namespace platform::linux_desktop
