#include "platform/linux/guardian/guardian_words.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace platform::linux_desktop::guardian {

namespace {
constexpr std::size_t kMaxFds = 2;
}  // namespace

bool SendWord(int socket, Word word, const std::vector<int>& fds, const std::string& text) {
  if (fds.size() > kMaxFds || text.size() > kMaxText) return false;
  char byte = static_cast<char>(word);
  iovec data[2] = {{&byte, 1}, {const_cast<char*>(text.data()), text.size()}};
  msghdr message{};
  message.msg_iov = data;
  message.msg_iovlen = 2;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxFds)] = {};
  if (!fds.empty()) {
    message.msg_control = control;
    message.msg_controllen = CMSG_SPACE(sizeof(int) * fds.size());
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
    std::memcpy(CMSG_DATA(header), fds.data(), sizeof(int) * fds.size());
  }
  for (;;) {
    const ssize_t sent = ::sendmsg(socket, &message, MSG_NOSIGNAL);
    if (sent == static_cast<ssize_t>(1 + text.size())) return true;
    if (sent < 0 && errno == EINTR) continue;
    return false;
  }
}

std::optional<Received> ReceiveWord(int socket) {
  char byte = 0;
  std::string text(kMaxText, '\0');
  iovec data[2] = {{&byte, 1}, {text.data(), text.size()}};
  msghdr message{};
  message.msg_iov = data;
  message.msg_iovlen = 2;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxFds)] = {};
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t got;
  do {
    got = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
    // A peer that ended with a word of ours unread is reported once as a reset, ahead of the
    // words it sent before it went: those are read all the same, then the end.
  } while (got < 0 && (errno == EINTR || errno == ECONNRESET));
  if (got <= 0) return std::nullopt;

  Received received;
  received.word = byte;
  // A longer text than any word of ours carries is cut: it is not taken at all.
  if ((message.msg_flags & MSG_TRUNC) == 0) {
    text.resize(static_cast<std::size_t>(got) - 1);
    received.text = std::move(text);
  }
  // Whatever descriptors came are owned at once, also those of a word that carries none.
  for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr; header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
    const std::size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (std::size_t i = 0; i < count; ++i) {
      int fd;
      std::memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof fd);
      received.fds.emplace_back(fd);
    }
  }
  return received;
}

}  // namespace platform::linux_desktop::guardian
