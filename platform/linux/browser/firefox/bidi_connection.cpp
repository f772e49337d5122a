/*
 * Turns a message transport into numbered commands, their replies and events. Send numbers a
 * command and writes it out; Dispatch reads what comes back and either delivers it to replies_,
 * where Call waits for its id, or passes it to the event handler. Once open_ is false it stays
 * false, and Send and Call then fail at once.
 */
#include "platform/linux/browser/firefox/bidi_connection.h"

#include <glib.h>

#include <algorithm>

#include "platform/error_line.h"
#include "platform/linux/browser/browser_text.h"
#include "platform/linux/browser/main_loop_wait.h"
#include "platform/linux/browser/firefox/bidi_message.h"

namespace platform::linux_desktop {

BidiConnection::BidiConnection(std::unique_ptr<MessageTransport> transport) : transport_(std::move(transport)) {
  transport_->SetMessageHandler([this](const std::string& message) { Dispatch(message); });
  transport_->SetEndHandler([this] { MarkClosed(); });
}

BidiConnection::~BidiConnection() {
  *alive_ = false;
  // The flag is cleared first: a Call still waiting further up the stack holds its own share of
  // it.
  Close();
}

void BidiConnection::Close() {
  transport_->Close();
  open_ = false;
}

void BidiConnection::MarkClosed() {
  if (open_) Close();
}

int BidiConnection::Send(const std::string& method, const nlohmann::json& params) {
  if (!open_) return 0;
  // Ids start at 1, which leaves 0 free to mean not sent; an id whose sending fails is used up
  // too.
  const int id = nextId_++;
  const nlohmann::json message = {{"id", id}, {"method", method}, {"params", params}};
  if (!transport_->Send(BrowserMessageText(message))) return 0;
  return id;
}

BidiReply BidiConnection::Call(const std::string& method, const nlohmann::json& params,
                               std::chrono::milliseconds timeout) {
  BidiReply reply;
  const int id = Send(method, params);
  if (id == 0) {
    reply.error = "the browser's WebSocket is closed";
    return reply;
  }
  // The connection may go while the loop runs: alive says so, and nothing of it is touched then.
  std::shared_ptr<bool> alive = alive_;
  return replies_.Await(id, method, "the browser's WebSocket closed", [this] { return open_; }, alive, timeout);
}

void BidiConnection::Dispatch(const std::string& text) {
  std::string problem;
  std::optional<BidiMessage> message = ReadBidiMessage(text, &problem);
  if (!message) {
    platform::ReportLine("the browser sent " + problem + "; it is ignored");
    return;
  }
  if (message->isReply) {
    BidiReply reply;
    reply.ok = message->ok;
    reply.result = std::move(message->result);
    reply.error = std::move(message->error);
    // The reply to a command sent without Call arrives here as well, with an id nobody awaits.
    replies_.Deliver(message->id, std::move(reply));
    return;
  }
  if (onEvent_) onEvent_(message->method, message->params);
}

}  // namespace platform::linux_desktop
