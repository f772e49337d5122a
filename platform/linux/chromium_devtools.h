// The browser's DevTools protocol over its pipe: NUL-separated JSON messages, commands with
// ids and their replies, and events, all on the GLib main loop of the dialog's thread.
#pragma once

#include <glib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/linux/chromium_process.h"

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

// A reply to one command: the result, or the protocol's error message.
struct DevToolsReply {
  bool ok = false;
  nlohmann::json result;
  std::string error;
};

class DevToolsConnection {
 public:
  using EventHandler = std::function<void(const std::string& method, const nlohmann::json& params,
                                          const std::string& sessionId)>;
  using ClosedHandler = std::function<void()>;

  // Takes the two pipe ends: toBrowser (the browser's fd 3) and fromBrowser (its fd 4).
  DevToolsConnection(UniqueFd toBrowser, UniqueFd fromBrowser);
  ~DevToolsConnection();
  DevToolsConnection(const DevToolsConnection&) = delete;
  DevToolsConnection& operator=(const DevToolsConnection&) = delete;

  // Events are handed over as they arrive on the main loop, also while Call waits.
  void SetEventHandler(EventHandler handler) { onEvent_ = std::move(handler); }
  // Called once when the browser's end of the pipe has gone.
  void SetClosedHandler(ClosedHandler handler) { onClosed_ = std::move(handler); }

  // Sends a command without waiting; returns its id, or 0 when the pipe is closed. The message
  // is queued and written as the pipe takes it, so a browser that stops reading never blocks
  // the dialog.
  int Send(const std::string& method, const nlohmann::json& params = nlohmann::json::object(),
           const std::string& sessionId = {});
  // Sends a command and runs the main context until its reply, the pipe's end or the time-out.
  DevToolsReply Call(const std::string& method, const nlohmann::json& params = nlohmann::json::object(),
                     const std::string& sessionId = {},
                     std::chrono::milliseconds timeout = std::chrono::seconds(10));

  bool IsOpen() const { return open_; }
  // Closes both pipe ends; the browser ends when it sees them go.
  void Close();
  // Gives both pipe ends up, still open, to someone else (toBrowser, fromBrowser); the
  // connection is closed afterwards.
  std::pair<UniqueFd, UniqueFd> Detach();

 private:
  static gboolean OnReadable(gint fd, GIOCondition condition, gpointer self);
  static gboolean OnWritable(gint fd, GIOCondition condition, gpointer self);
  void Dispatch(const std::string& message);
  void MarkClosed();
  // Writes what the pipe takes now; false when the browser's end has gone.
  bool Flush();
  void RemoveWatches();

  UniqueFd toBrowser_;
  UniqueFd fromBrowser_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  guint watch_ = 0;
  guint writeWatch_ = 0;
  std::string outgoing_;  // framed messages not yet taken by the pipe
  bool partial_ = false;  // the pipe has taken the head of outgoing_'s first message only
  bool open_ = true;
  int nextId_ = 1;
  DevToolsFraming framing_;
  std::vector<std::pair<int, DevToolsReply>> replies_;  // replies that a waiting Call will take
  std::vector<int> awaited_;                            // ids that a Call is waiting for
  EventHandler onEvent_;
  ClosedHandler onClosed_;
};

}  // namespace platform::linux_desktop
