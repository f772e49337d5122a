// The real BiDi transport: Firefox's local WebSocket (ws://127.0.0.1:PORT/session), spoken with
// libsoup 3's client on the GLib main loop. Sends are queued by libsoup and never block.
#pragma once

#include <glib.h>

#include <chrono>
#include <memory>
#include <string>

#include "platform/linux/browser/message_transport.h"

typedef struct _SoupSession SoupSession;
typedef struct _SoupWebsocketConnection SoupWebsocketConnection;

namespace platform::linux_desktop {

class BidiWebSocketTransport final : public MessageTransport {
 public:
  // Opens the WebSocket at url, running the main context until it is open or the time-out; no
  // proxy is used on the way. nullptr with the reason in error when it does not open.
  static std::unique_ptr<BidiWebSocketTransport> Connect(const std::string& url, std::chrono::milliseconds timeout,
                                                         std::string* error);

  ~BidiWebSocketTransport() override;
  bool Send(const std::string& message) override;
  void Close() override;

  // The largest message taken from the browser; a larger one ends the connection.
  static constexpr unsigned long long kMaxMessage = 16ull << 20;

 private:
  BidiWebSocketTransport(SoupSession* session, SoupWebsocketConnection* socket);
  static void OnMessage(SoupWebsocketConnection* socket, int type, GBytes* message, gpointer data);
  static void OnClosed(SoupWebsocketConnection* socket, gpointer data);

  SoupSession* session_;
  SoupWebsocketConnection* socket_;
  bool closed_ = false;
  bool ended_ = false;
};

}  // namespace platform::linux_desktop
