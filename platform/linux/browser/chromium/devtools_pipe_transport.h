// The browser's DevTools pipe as a transport: its two file descriptors (the browser's fds 3 and
// 4), NUL-separated messages with a bound on their length, and writes that never block the
// dialog, all on the GLib main loop of the dialog's thread.
#pragma once

#include <glib.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/browser/message_transport.h"
#include "platform/linux/support/unique_fd.h"

namespace platform::linux_desktop {

// Splits the incoming byte stream into messages: one per NUL byte. A message longer than the
// bound is dropped whole (and counted), so that a browser gone wrong cannot fill our memory.
class DevToolsFraming {
 public:
  static constexpr std::size_t kDefaultMaxMessage = 64u << 20;  // far above any reply we ask for

  explicit DevToolsFraming(std::size_t maxMessage = kDefaultMaxMessage) : maxMessage_(maxMessage) {}
  // Adds bytes; returns the messages they completed, in order.
  std::vector<std::string> Feed(const char* data, std::size_t size);
  // Frames one outgoing message.
  static std::string Frame(const std::string& message);
  // How many messages were dropped for their length so far.
  std::size_t Dropped() const { return dropped_; }

 private:
  std::size_t maxMessage_;
  std::string pending_;
  bool skipping_ = false;  // inside a message that is being dropped
  std::size_t dropped_ = 0;
};

class DevToolsPipeTransport final : public MessageTransport {
 public:
  // Takes the two pipe ends: toBrowser (the browser's fd 3) and fromBrowser (its fd 4).
  DevToolsPipeTransport(UniqueFd toBrowser, UniqueFd fromBrowser);
  ~DevToolsPipeTransport() override;

  // The message is queued and written as the pipe takes it, so a browser that stops reading
  // never blocks the dialog.
  bool Send(const std::string& message) override;
  // Closes both pipe ends; the browser ends when it sees them go.
  void Close() override;

 private:
  static gboolean OnReadable(gint fd, GIOCondition condition, gpointer self);
  static gboolean OnWritable(gint fd, GIOCondition condition, gpointer self);
  // Writes what the pipe takes now; false when the browser's end has gone.
  bool Flush();
  void RemoveWatches();

  UniqueFd toBrowser_;
  UniqueFd fromBrowser_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  guint watch_ = 0;
  guint writeWatch_ = 0;
  std::string outgoing_;  // framed messages not yet taken by the pipe
  DevToolsFraming framing_;
};

}  // namespace platform::linux_desktop
