// Firefox's process: started without a shell in a session of its own (so that Tarsel's end
// does not end it), its standard error read by Tarsel, and its WebDriver BiDi port taken from
// the line it writes there.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/support/unique_fd.h"

namespace platform::linux_desktop {

// Finds the line Firefox writes once its WebDriver BiDi server listens,
// "WebDriver BiDi listening on ws://127.0.0.1:PORT", in text fed in pieces. Only a whole line
// that says exactly this counts; a longer line is never taken for one.
class BidiPortLine {
 public:
  // The port, once a line has said it (and from then on).
  std::optional<int> Feed(const char* data, std::size_t size);

 private:
  std::string line_;
  bool overlong_ = false;
  std::optional<int> port_;
};

class FirefoxProcess {
 public:
  // Starts argv[0] with argv and our environment plus the given NAME=VALUE entries (they win),
  // in a session of its own, stdin from /dev/null, stdout as ours, stderr into a pipe that
  // Tarsel reads, and no other descriptor. On failure an empty process and the reason in error.
  static FirefoxProcess Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                              std::string* error);

  FirefoxProcess() = default;
  ~FirefoxProcess();  // kills and reaps a process that is still owned
  FirefoxProcess(FirefoxProcess&& other) noexcept;
  FirefoxProcess& operator=(FirefoxProcess&& other) noexcept;

  explicit operator bool() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }
  // The read end of the process's own standard error.
  int Errors() const { return errors_.Get(); }
  UniqueFd TakeErrors() { return std::move(errors_); }

  // Ends the process group at once and waits for the process itself.
  void KillAndReap();
  // Gives the process up to someone else who reaps it.
  pid_t Release() { return std::exchange(pid_, -1); }

 private:
  pid_t pid_ = -1;
  UniqueFd errors_;
};

// Reads fd (the process's standard error) until the port line, its end or the time-out, running
// the main context meanwhile. The port, or nullopt with the reason in error; everything read is
// appended to seen.
std::optional<int> WaitForBidiPort(int fd, std::chrono::milliseconds timeout, std::string* seen, std::string* error);

// A profile folder of Tarsel's own for one run, removed with everything in it when the owner
// goes. Its user.js keeps the first run quiet; the proxy is not in it.
class TemporaryProfile {
 public:
  static TemporaryProfile Make(std::string* error);
  TemporaryProfile() = default;
  ~TemporaryProfile();
  TemporaryProfile(TemporaryProfile&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  TemporaryProfile& operator=(TemporaryProfile&& other) noexcept;
  const std::string& Path() const { return path_; }
  explicit operator bool() const { return !path_.empty(); }
  // Leaves the folder in place (a browser still runs in it).
  std::string Release() { return std::exchange(path_, {}); }

 private:
  std::string path_;
};

}  // namespace platform::linux_desktop
