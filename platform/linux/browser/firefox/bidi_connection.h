// WebDriver BiDi over a transport (bidi_transport.h; Firefox's local WebSocket in Tarsel): JSON
// commands with ids and their replies, and events, all on the GLib main loop of the dialog's
// thread.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/linux/browser/message_transport.h"
#include "platform/linux/browser/main_loop_wait.h"

namespace platform::linux_desktop {

// A reply to one command: the result, or the browser's error in words.
struct BidiReply {
  bool ok = false;
  nlohmann::json result;
  std::string error;
};

class BidiConnection {
 public:
  using EventHandler = std::function<void(const std::string& method, const nlohmann::json& params)>;

  explicit BidiConnection(std::unique_ptr<MessageTransport> transport);
  ~BidiConnection();
  BidiConnection(const BidiConnection&) = delete;
  BidiConnection& operator=(const BidiConnection&) = delete;

  // Events are handed over as they arrive on the main loop, also while Call waits.
  void SetEventHandler(EventHandler handler) { onEvent_ = std::move(handler); }

  // Sends a command without waiting; returns its id, or 0 when the transport is closed. Text
  // in it that is not UTF-8 never throws (BrowserMessageText).
  int Send(const std::string& method, const nlohmann::json& params = nlohmann::json::object());
  // Sends a command and runs the main context until its reply, the transport's end or the
  // time-out.
  BidiReply Call(const std::string& method, const nlohmann::json& params = nlohmann::json::object(),
                 std::chrono::milliseconds timeout = std::chrono::seconds(10));

  bool IsOpen() const { return open_; }
  void Close();

 private:
  void Dispatch(const std::string& message);
  void MarkClosed();

  std::unique_ptr<MessageTransport> transport_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  bool open_ = true;
  int nextId_ = 1;
  AwaitedReplies<BidiReply> replies_;
  EventHandler onEvent_;
};

}  // namespace platform::linux_desktop
