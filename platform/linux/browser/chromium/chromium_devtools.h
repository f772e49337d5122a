// The browser's DevTools protocol over a transport (devtools_transport.h; the browser's pipe
// in Tarsel): JSON commands with ids and their replies, and events, all on the GLib main loop
// of the dialog's thread.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/linux/browser/message_transport.h"
#include "platform/linux/browser/main_loop_wait.h"

namespace platform::linux_desktop {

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

  explicit DevToolsConnection(std::unique_ptr<MessageTransport> transport);
  ~DevToolsConnection();
  DevToolsConnection(const DevToolsConnection&) = delete;
  DevToolsConnection& operator=(const DevToolsConnection&) = delete;

  // Events are handed over as they arrive on the main loop, also while Call waits.
  void SetEventHandler(EventHandler handler) { onEvent_ = std::move(handler); }

  // Sends a command without waiting; returns its id, or 0 when the transport is closed. The
  // transport never blocks, so a browser that stops reading never blocks the dialog. Text in it
  // that is not UTF-8 never throws (BrowserMessageText).
  int Send(const std::string& method, const nlohmann::json& params = nlohmann::json::object(),
           const std::string& sessionId = {});
  // Sends a command and runs the main context until its reply, the transport's end or the
  // time-out.
  DevToolsReply Call(const std::string& method, const nlohmann::json& params = nlohmann::json::object(),
                     const std::string& sessionId = {},
                     std::chrono::milliseconds timeout = std::chrono::seconds(10));

  bool IsOpen() const { return open_; }
  // Closes the transport (the browser ends when it sees its pipe go).
  void Close();

 private:
  void Dispatch(const std::string& message);
  void MarkClosed();

  std::unique_ptr<MessageTransport> transport_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  bool open_ = true;
  int nextId_ = 1;
  AwaitedReplies<DevToolsReply> replies_;
  EventHandler onEvent_;
};

}  // namespace platform::linux_desktop
