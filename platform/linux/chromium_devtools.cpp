#include "platform/linux/chromium_devtools.h"

#include <glib-unix.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>

namespace linuxdesk {

std::vector<std::string> DevToolsFraming::Feed(const char* data, std::size_t size) {
  std::vector<std::string> messages;
  pending_.append(data, size);
  std::size_t start = 0;
  for (std::size_t nul; (nul = pending_.find('\0', start)) != std::string::npos; start = nul + 1)
    messages.emplace_back(pending_, start, nul - start);
  pending_.erase(0, start);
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
  watch_ = g_unix_fd_add(fromBrowser_.Get(), static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                         &DevToolsConnection::OnReadable, this);
}

DevToolsConnection::~DevToolsConnection() {
  *alive_ = false;
  Close();
}

void DevToolsConnection::Close() {
  if (watch_) g_source_remove(watch_);
  watch_ = 0;
  toBrowser_.Reset();
  fromBrowser_.Reset();
  open_ = false;
}

std::pair<UniqueFd, UniqueFd> DevToolsConnection::Detach() {
  if (watch_) g_source_remove(watch_);
  watch_ = 0;
  open_ = false;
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
  const std::string framed = DevToolsFraming::Frame(message.dump());
  // Blocking writes of small messages; a browser that has gone gives EPIPE (SIGPIPE is ignored).
  std::size_t done = 0;
  while (done < framed.size()) {
    ssize_t n = ::write(toBrowser_.Get(), framed.data() + done, framed.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 0;
    done += static_cast<std::size_t>(n);
  }
  return id;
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
  for (;;) {
    ssize_t n = ::read(self->fromBrowser_.Get(), buffer, sizeof buffer);
    if (n > 0) {
      auto more = self->framing_.Feed(buffer, static_cast<std::size_t>(n));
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
  nlohmann::json message = nlohmann::json::parse(text, nullptr, false);
  if (message.is_discarded() || !message.is_object()) {
    std::fprintf(stderr, "tarsel: the browser sent a message that is not JSON\n");
    return;
  }
  if (message.contains("id")) {
    const int id = message["id"].is_number_integer() ? message["id"].get<int>() : 0;
    if (std::find(awaited_.begin(), awaited_.end(), id) == awaited_.end()) return;  // nobody waits
    DevToolsReply reply;
    if (message.contains("error")) {
      reply.error = message["error"].value("message", std::string("error"));
    } else {
      reply.ok = true;
      reply.result = message.value("result", nlohmann::json::object());
    }
    replies_.emplace_back(id, std::move(reply));
    return;
  }
  if (onEvent_ && message.contains("method")) {
    onEvent_(message.value("method", std::string()), message.value("params", nlohmann::json::object()),
             message.value("sessionId", std::string()));
  }
}

}  // namespace linuxdesk
