#include "platform/linux/chromium_devtools.h"

#include <glib-unix.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/linux/callback_boundary.h"
#include "platform/linux/chromium_devtools_message.h"

namespace platform::linux_desktop {

namespace {
// How long giving the pipe away may wait for the browser to take the rest of a message that
// is half written.
constexpr int kDetachFlushMs = 1000;
constexpr int kReadsPerWake = 16;
}  // namespace

std::vector<std::string> DevToolsFraming::Feed(const char* data, std::size_t size) {
  std::vector<std::string> messages;
  const char* const end = data + size;
  while (data != end) {
    const char* nul = static_cast<const char*>(std::memchr(data, '\0', static_cast<std::size_t>(end - data)));
    const char* stop = nul != nullptr ? nul : end;
    if (!skipping_) {
      const auto piece = static_cast<std::size_t>(stop - data);
      if (pending_.size() + piece > maxMessage_) {
        skipping_ = true;
        ++dropped_;
        pending_.clear();
        pending_.shrink_to_fit();
      } else {
        pending_.append(data, piece);
      }
    }
    if (nul == nullptr) break;
    if (!skipping_) messages.push_back(std::move(pending_));
    pending_.clear();
    skipping_ = false;
    data = nul + 1;
  }
  return messages;
}

std::string DevToolsFraming::Frame(const std::string& message) {
  std::string framed = message;
  framed.push_back('\0');
  return framed;
}

DevToolsConnection::DevToolsConnection(UniqueFd toBrowser, UniqueFd fromBrowser)
    : toBrowser_(std::move(toBrowser)), fromBrowser_(std::move(fromBrowser)) {
  g_unix_set_fd_nonblocking(fromBrowser_.Get(), TRUE, nullptr);
  g_unix_set_fd_nonblocking(toBrowser_.Get(), TRUE, nullptr);
  watch_ = g_unix_fd_add(fromBrowser_.Get(), static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                         CallbackBoundary<&DevToolsConnection::OnReadable, G_SOURCE_CONTINUE>, this);
}

DevToolsConnection::~DevToolsConnection() {
  *alive_ = false;
  Close();
}

void DevToolsConnection::RemoveWatches() {
  if (watch_) g_source_remove(watch_);
  watch_ = 0;
  if (writeWatch_) g_source_remove(writeWatch_);
  writeWatch_ = 0;
}

void DevToolsConnection::Close() {
  RemoveWatches();
  toBrowser_.Reset();
  fromBrowser_.Reset();
  outgoing_.clear();
  open_ = false;
}

std::pair<UniqueFd, UniqueFd> DevToolsConnection::Detach() {
  RemoveWatches();
  open_ = false;
  // The next owner starts its own messages on a clean boundary: a message that the pipe has
  // taken part of is finished (for a short while at most), those not yet begun are dropped.
  if (partial_ && toBrowser_) {
    outgoing_.resize(outgoing_.find('\0') + 1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDetachFlushMs);
    while (!outgoing_.empty() && std::chrono::steady_clock::now() < deadline) {
      pollfd writable{toBrowser_.Get(), POLLOUT, 0};
      if (::poll(&writable, 1, 50) < 0 && errno != EINTR) break;
      if (!Flush()) break;
    }
    if (writeWatch_) g_source_remove(writeWatch_);
    writeWatch_ = 0;
  }
  outgoing_.clear();
  if (toBrowser_) {
    // The keeper reads and writes with blocking calls.
    g_unix_set_fd_nonblocking(toBrowser_.Get(), FALSE, nullptr);
  }
  if (fromBrowser_) g_unix_set_fd_nonblocking(fromBrowser_.Get(), FALSE, nullptr);
  return {std::move(toBrowser_), std::move(fromBrowser_)};
}

void DevToolsConnection::MarkClosed() {
  if (!open_) return;
  Close();
  if (onClosed_) onClosed_();
}

int DevToolsConnection::Send(const std::string& method, const nlohmann::json& params, const std::string& sessionId) {
  if (!open_) return 0;
  const int id = nextId_++;
  nlohmann::json message = {{"id", id}, {"method", method}, {"params", params}};
  if (!sessionId.empty()) message["sessionId"] = sessionId;
  outgoing_ += DevToolsFraming::Frame(message.dump());
  if (!Flush()) return 0;
  return id;
}

bool DevToolsConnection::Flush() {
  // Non-blocking writes; what the pipe does not take now waits for it to become writable. A
  // browser that has gone gives EPIPE (SIGPIPE is ignored).
  while (!outgoing_.empty()) {
    const ssize_t n = ::write(toBrowser_.Get(), outgoing_.data(), outgoing_.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n <= 0) {
      outgoing_.clear();
      return false;
    }
    const auto written = static_cast<std::size_t>(n);
    // Whether the pipe now holds the beginning of a message without its end.
    partial_ = outgoing_[written - 1] != '\0';
    outgoing_.erase(0, written);
  }
  if (!outgoing_.empty() && writeWatch_ == 0) {
    writeWatch_ = g_unix_fd_add(toBrowser_.Get(), static_cast<GIOCondition>(G_IO_OUT | G_IO_ERR | G_IO_HUP),
                                CallbackBoundary<&DevToolsConnection::OnWritable, G_SOURCE_REMOVE>, this);
  }
  return true;
}

gboolean DevToolsConnection::OnWritable(gint, GIOCondition, gpointer data) {
  auto* self = static_cast<DevToolsConnection*>(data);
  self->writeWatch_ = 0;  // removed by the return value; Flush adds it again while bytes wait
  self->Flush();
  return G_SOURCE_REMOVE;
}

DevToolsReply DevToolsConnection::Call(const std::string& method, const nlohmann::json& params,
                                       const std::string& sessionId, std::chrono::milliseconds timeout) {
  DevToolsReply reply;
  const int id = Send(method, params, sessionId);
  if (id == 0) {
    reply.error = "the browser's pipe is closed";
    return reply;
  }
  std::shared_ptr<bool> alive = alive_;
  awaited_.push_back(id);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  GMainContext* context = g_main_context_default();
  // The nested loop dispatches every source of the main context, so browser events and the
  // dialog's own events are handled while the reply is awaited.
  while (*alive) {
    auto found = std::find_if(replies_.begin(), replies_.end(), [id](const auto& r) { return r.first == id; });
    if (found != replies_.end()) {
      reply = std::move(found->second);
      replies_.erase(found);
      break;
    }
    if (!open_) {
      reply.error = "the browser's pipe closed before it answered " + method;
      break;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      reply.error = "the browser did not answer " + method + " in time";
      break;
    }
    // Wake at the deadline even when nothing else happens on the loop.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
    guint timer = g_timeout_add(static_cast<guint>(std::max<long long>(1, left)), [](gpointer) { return G_SOURCE_REMOVE; }, nullptr);
    g_main_context_iteration(context, TRUE);
    if (g_main_context_find_source_by_id(context, timer)) g_source_remove(timer);
  }
  if (!*alive) {
    reply.error = "the browser connection went away";
    return reply;
  }
  awaited_.erase(std::remove(awaited_.begin(), awaited_.end(), id), awaited_.end());
  return reply;
}

gboolean DevToolsConnection::OnReadable(gint, GIOCondition, gpointer data) {
  auto* self = static_cast<DevToolsConnection*>(data);
  std::shared_ptr<bool> alive = self->alive_;
  char buffer[65536];
  std::vector<std::string> messages;
  bool ended = false;
  // A bounded share per wake-up: a browser that never stops talking still lets the loop run.
  for (int reads = 0; reads < kReadsPerWake; ++reads) {
    ssize_t n = ::read(self->fromBrowser_.Get(), buffer, sizeof buffer);
    if (n > 0) {
      const std::size_t droppedBefore = self->framing_.Dropped();
      auto more = self->framing_.Feed(buffer, static_cast<std::size_t>(n));
      if (self->framing_.Dropped() != droppedBefore)
        std::fputs("tarsel: the browser sent a message longer than any it should; it is ignored\n", stderr);
      messages.insert(messages.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    ended = true;  // end of file or a read error: the browser's end has gone
    break;
  }
  // A handler may end the connection's owner: stop touching it as soon as it has gone.
  for (const std::string& message : messages) {
    self->Dispatch(message);
    if (!*alive) return G_SOURCE_REMOVE;
  }
  if (ended) {
    self->watch_ = 0;  // removed by the return value below
    self->MarkClosed();
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

void DevToolsConnection::Dispatch(const std::string& text) {
  std::string problem;
  std::optional<DevToolsMessage> message = ReadDevToolsMessage(text, &problem);
  if (!message) {
    std::fprintf(stderr, "tarsel: the browser sent %s; it is ignored\n", problem.c_str());
    return;
  }
  if (message->isReply) {
    if (std::find(awaited_.begin(), awaited_.end(), message->id) == awaited_.end()) return;  // nobody waits
    DevToolsReply reply;
    reply.ok = message->ok;
    reply.result = std::move(message->result);
    reply.error = std::move(message->error);
    replies_.emplace_back(message->id, std::move(reply));
    return;
  }
  if (onEvent_) onEvent_(message->method, message->params, message->sessionId);
}

}  // namespace platform::linux_desktop
