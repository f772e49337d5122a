#include "platform/linux/browser/chromium/chromium_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/linux/support/spawn_in_session.h"

namespace platform::linux_desktop {

namespace {

struct Pipe {
  UniqueFd read;
  UniqueFd write;
  bool Open() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    read = UniqueFd(fds[0]);
    write = UniqueFd(fds[1]);
    return true;
  }
};

}  // namespace

ChromiumProcess ChromiumProcess::Spawn(const std::vector<std::string>& argv, std::string* error) {
  ChromiumProcess process;
  Pipe commands, replies, errors;
  if (!commands.Open() || !replies.Open() || !errors.Open()) {
    *error = std::string("cannot make the browser's pipes: ") + std::strerror(errno);
    return process;
  }
  // The browser reads commands on its fd 3 and writes replies and events on its fd 4.
  // Its standard error comes to Tarsel, which passes it on and keeps its last error line.
  const pid_t pid = SpawnInSession(
      argv, {.asFd3 = commands.read.Get(), .asFd4 = replies.write.Get(), .asStderr = errors.write.Get()}, error);
  if (pid < 0) {
    *error = "cannot start the browser " + argv[0] + ": " + *error;
    return process;
  }
  process.pid_ = pid;
  process.toBrowser_ = std::move(commands.write);
  process.fromBrowser_ = std::move(replies.read);
  process.errors_ = std::move(errors.read);
  return process;
}

ChromiumProcess::~ChromiumProcess() { KillAndReap(); }

ChromiumProcess::ChromiumProcess(ChromiumProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      toBrowser_(std::move(other.toBrowser_)),
      fromBrowser_(std::move(other.fromBrowser_)),
      errors_(std::move(other.errors_)) {}

ChromiumProcess& ChromiumProcess::operator=(ChromiumProcess&& other) noexcept {
  if (this != &other) {
    KillAndReap();
    pid_ = std::exchange(other.pid_, -1);
    toBrowser_ = std::move(other.toBrowser_);
    fromBrowser_ = std::move(other.fromBrowser_);
    errors_ = std::move(other.errors_);
  }
  return *this;
}

void ChromiumProcess::KillAndReap() {
  if (pid_ <= 0) return;
  // The browser leads its own process group: its helpers go with it.
  ::kill(-pid_, SIGKILL);
  ::kill(pid_, SIGKILL);
  while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

}  // namespace platform::linux_desktop
