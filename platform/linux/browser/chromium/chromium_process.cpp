#include "platform/linux/browser/chromium/chromium_process.h"

#include <fcntl.h>
#include <glib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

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

// A posix_spawn object, made and given up with its own pair of calls.
template <typename T, int (*Init)(T*), int (*Destroy)(T*)>
class SpawnObject {
 public:
  SpawnObject() { Init(&object_); }
  ~SpawnObject() { Destroy(&object_); }
  SpawnObject(const SpawnObject&) = delete;
  SpawnObject& operator=(const SpawnObject&) = delete;
  T* Get() { return &object_; }

 private:
  T object_;
};

using SpawnActions =
    SpawnObject<posix_spawn_file_actions_t, posix_spawn_file_actions_init, posix_spawn_file_actions_destroy>;
using SpawnAttributes = SpawnObject<posix_spawnattr_t, posix_spawnattr_init, posix_spawnattr_destroy>;

}  // namespace

pid_t SpawnInSession(const std::vector<std::string>& argv, int fd3, int fd4, std::string* error, const char* program,
                     int fd2) {
  // The two descriptors are first copied above the ones they become, so that each dup2 in the
  // child moves a descriptor (a dup2 onto itself would keep close-on-exec and lose it).
  UniqueFd high3(fcntl(fd3, F_DUPFD_CLOEXEC, 10));
  UniqueFd high4(fcntl(fd4, F_DUPFD_CLOEXEC, 10));
  UniqueFd high2(fd2 >= 0 ? fcntl(fd2, F_DUPFD_CLOEXEC, 10) : -1);
  if (!high3 || !high4 || (fd2 >= 0 && !high2)) {
    *error = std::string("cannot copy its pipes: ") + std::strerror(errno);
    return -1;
  }

  // The child gets the descriptors as fds 3 and 4, stdin from /dev/null, a session of its own
  // so that the dialog's terminal or group signals stay ours, and default signal handling even
  // where Tarsel ignores SIGPIPE.
  SpawnActions actions;
  posix_spawn_file_actions_addopen(actions.Get(), 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(actions.Get(), high3.Get(), 3);
  posix_spawn_file_actions_adddup2(actions.Get(), high4.Get(), 4);
  if (high2) posix_spawn_file_actions_adddup2(actions.Get(), high2.Get(), 2);
  // Nothing else of Tarsel's reaches the child, whether or not it was opened close-on-exec
  // (a library's descriptor, the store's lock, a pipe of the page view).
  posix_spawn_file_actions_addclosefrom_np(actions.Get(), 5);

  SpawnAttributes attributes;
  sigset_t defaults, none;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGHUP);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(attributes.Get(), &defaults);
  posix_spawnattr_setsigmask(attributes.Get(), &none);
  posix_spawnattr_setflags(attributes.Get(), POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  pid_t pid = -1;
  int rc = posix_spawn(&pid, program != nullptr ? program : args[0], actions.Get(), attributes.Get(), args.data(), environ);
  if (rc != 0) {
    *error = std::strerror(rc);
    return -1;
  }
  return pid;
}

void ReapOnMainLoop(pid_t pid) {
  g_child_watch_add(pid, [](GPid child, gint, gpointer) { g_spawn_close_pid(child); }, nullptr);
}

ChromiumProcess ChromiumProcess::Spawn(const std::vector<std::string>& argv, std::string* error) {
  ChromiumProcess process;
  Pipe commands, replies, errors;
  if (!commands.Open() || !replies.Open() || !errors.Open()) {
    *error = std::string("cannot make the browser's pipes: ") + std::strerror(errno);
    return process;
  }
  // The browser reads commands on its fd 3 and writes replies and events on its fd 4.
  // Its standard error comes to Tarsel, which passes it on and keeps its last error line.
  const pid_t pid = SpawnInSession(argv, commands.read.Get(), replies.write.Get(), error, nullptr,
                                   errors.write.Get());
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
