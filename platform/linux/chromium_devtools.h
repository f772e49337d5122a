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

namespace linuxdesk {

// Splits the incoming byte stream into messages: one per NUL byte.
class DevToolsFraming {
 public:
  // Adds bytes; returns the messages they completed, in order.
  std::vector<std::string> Feed(const char* data, std::size_t size);
  // Frames one outgoing message.
  static std::string Frame(const std::string& message);

 private:
  std::string pending_;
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

  // Sends a command without waiting; returns its id, or 0 when the pipe is closed.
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
  bool ReadAvailable();  // false once the pipe has ended
  void Dispatch(const std::string& message);
  void MarkClosed();

  UniqueFd toBrowser_;
  UniqueFd fromBrowser_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  guint watch_ = 0;
  bool open_ = true;
  int nextId_ = 1;
  DevToolsFraming framing_;
  std::vector<std::pair<int, DevToolsReply>> replies_;  // replies that a waiting Call will take
  std::vector<int> awaited_;                            // ids that a Call is waiting for
  EventHandler onEvent_;
  ClosedHandler onClosed_;
};

}  // namespace linuxdesk
