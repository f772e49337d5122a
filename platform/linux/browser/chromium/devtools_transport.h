// How DevTools messages travel between Tarsel and the browser: whole messages as text, each
// way, on the GLib main loop. The protocol on top (commands, replies, events) is
// DevToolsConnection's (chromium_devtools.h); the browser's pipe is DevToolsPipeTransport
// (devtools_pipe_transport.h), and tests put a transport of their own in its place.
#pragma once

#include <functional>
#include <string>
#include <utility>

namespace platform::linux_desktop {

class DevToolsTransport {
 public:
  using MessageHandler = std::function<void(const std::string& message)>;
  using EndHandler = std::function<void()>;

  virtual ~DevToolsTransport() = default;

  // Each whole message from the browser, in order, as the main loop runs. The handler may
  // destroy the transport's owner; the transport then stops touching itself.
  void SetMessageHandler(MessageHandler handler) { onMessage_ = std::move(handler); }
  // Called once when the browser's end has gone (never after Close).
  void SetEndHandler(EndHandler handler) { onEnd_ = std::move(handler); }

  // Sends one message without blocking: what the browser does not take now goes later, in
  // order. False when the browser's end has gone or the transport is closed.
  virtual bool Send(const std::string& message) = 0;
  // Ends both directions; no handler is called afterwards.
  virtual void Close() = 0;

 protected:
  DevToolsTransport() = default;
  DevToolsTransport(const DevToolsTransport&) = delete;
  DevToolsTransport& operator=(const DevToolsTransport&) = delete;

  MessageHandler onMessage_;
  EndHandler onEnd_;
};

}  // namespace platform::linux_desktop
