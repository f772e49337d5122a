/*
 * Starts the browser with its standard error in a pipe, learns its BiDi port from that pipe, and
 * makes the throwaway profile folder. Spawn hands back an owner of the pid and the pipe's read
 * end; WaitForBidiPort reads such a descriptor and passes each piece to a BidiPortLine until a
 * port comes out. FirefoxProcess and TemporaryProfile clean up in their destructors unless
 * released or moved from, so the process has to end before the profile it uses is destroyed.
 */
#include "platform/linux/browser/firefox/firefox_process.h"

#include <fcntl.h>
#include <ftw.h>
#include <glib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <string_view>

extern char** environ;

namespace platform::linux_desktop {

namespace {

constexpr std::string_view kPortLine = "WebDriver BiDi listening on ws://127.0.0.1:";
constexpr std::size_t kMaxLine = 4096;

// The rest of the line must be digits alone: "9222" gives 9222, while "9222/session", "0" and
// "70000" give nullopt. The limit of five digits keeps std::stoi from overflowing.
std::optional<int> PortOf(std::string_view line) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  if (!line.starts_with(kPortLine)) return std::nullopt;
  const std::string_view digits = line.substr(kPortLine.size());
  if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  const int port = std::stoi(std::string(digits));
  if (port < 1 || port > 65535) return std::nullopt;
  return port;
}

// Quiet first run of a profile nobody has used: no welcome pages, no checks, nothing to restore.
constexpr const char* kQuietProfile =
    "user_pref(\"browser.aboutwelcome.enabled\", false);\n"
    "user_pref(\"browser.shell.checkDefaultBrowser\", false);\n"
    "user_pref(\"browser.startup.homepage_override.mstone\", \"ignore\");\n"
    "user_pref(\"browser.startup.page\", 0);\n"
    "user_pref(\"datareporting.policy.dataSubmissionPolicyBypassNotification\", true);\n"
    "user_pref(\"startup.homepage_welcome_url\", \"about:blank\");\n"
    "user_pref(\"trailhead.firstrun.branches\", \"nofirstrun-empty\");\n";

}  // namespace

// A line is judged only at its newline, so "92" at the end of one piece and "22\n" in the next
// give 9222, never 92. Once a port is found, further input is ignored.
std::optional<int> BidiPortLine::Feed(const char* data, std::size_t size) {
  for (std::size_t i = 0; i < size && !port_; ++i) {
    if (data[i] != '\n') {
      // Characters past the limit are dropped, but the flag stays set until the newline, so the
      // kept beginning is not mistaken for the whole line.
      if (line_.size() < kMaxLine)
        line_.push_back(data[i]);
      else
        overlong_ = true;
      continue;
    }
    if (!overlong_) port_ = PortOf(line_);
    line_.clear();
    overlong_ = false;
  }
  return port_;
}

FirefoxProcess FirefoxProcess::Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                                     std::string* error) {
  FirefoxProcess process;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    *error = std::string("cannot make the browser's pipe: ") + std::strerror(errno);
    return process;
  }
  // The parent must not keep the write end after Spawn: while it is open here, the reader never
  // sees end of file, even when the browser has gone.
  UniqueFd read(fds[0]), write(fds[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The copy at descriptor 2 loses O_CLOEXEC and so survives the exec. This must come before the
  // close from 3 up, which closes the original.
  posix_spawn_file_actions_adddup2(&actions, write.Get(), 2);
  // Nothing else of Tarsel's reaches the browser.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  // A session of its own keeps the dialog's terminal and group signals away from it, and
  // default signal handling even where Tarsel ignores SIGPIPE.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults, none;
  sigemptyset(&defaults);
  for (int signal : {SIGPIPE, SIGTERM, SIGINT, SIGHUP}) sigaddset(&defaults, signal);
  // A blocked signal stays blocked across exec, so the child starts with an empty mask.
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    // Compares names up to the "=". An inherited entry of the same name is left out, as a
    // duplicate could hide ours from a lookup that takes the first match.
    const bool replaced = std::any_of(environment.begin(), environment.end(), [&](const std::string& ours) {
      return std::string_view(ours).substr(0, ours.find('=')) == name;
    });
    if (!replaced) entries.emplace_back(text);
  }
  entries.insert(entries.end(), environment.begin(), environment.end());
  std::vector<char*> envp, args;
  // Pointers are taken only once entries is complete, since a later insertion could move the
  // strings.
  for (std::string& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  pid_t pid = -1;
  // argv[0] is used as a path, with no search through PATH. The failure comes back as the return
  // value, hence strerror(rc) and not errno.
  const int rc = posix_spawn(&pid, args[0], &actions, &attributes, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) {
    *error = "cannot start the browser " + argv[0] + ": " + std::strerror(rc);
    return process;
  }
  process.pid_ = pid;
  process.errors_ = std::move(read);
  return process;
}

FirefoxProcess::~FirefoxProcess() { KillAndReap(); }

FirefoxProcess::FirefoxProcess(FirefoxProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), errors_(std::move(other.errors_)) {}

FirefoxProcess& FirefoxProcess::operator=(FirefoxProcess&& other) noexcept {
  if (this != &other) {
    KillAndReap();
    pid_ = std::exchange(other.pid_, -1);
    errors_ = std::move(other.errors_);
  }
  return *this;
}

// The guard matters for an empty object: negating -1 would signal process 1. Clearing pid_ after
// the wait keeps a second call from hitting a reused pid.
void FirefoxProcess::KillAndReap() {
  if (pid_ <= 0) return;
  // The browser leads its own process group: its content processes go with it.
  ::kill(-pid_, SIGKILL);
  ::kill(pid_, SIGKILL);
  while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

std::optional<int> WaitForBidiPort(int fd, std::chrono::milliseconds timeout, std::string* seen, std::string* error) {
  BidiPortLine reader;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      *error = "the browser did not say its WebDriver BiDi port within " + std::to_string(timeout.count()) + " ms";
      return std::nullopt;
    }
    // The dialog's main loop goes on meanwhile, as while a browser's answer is awaited.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    pollfd wait{fd, POLLIN, 0};
    // Waits at most 20 ms at a time, because this poll does not watch the main context's sources;
    // they get their turn at the next pass.
    const int ready = ::poll(&wait, 1, static_cast<int>(std::min<long long>(left, 20)));
    if (ready < 0 && errno != EINTR) {
      *error = std::string("cannot read the browser's standard error: ") + std::strerror(errno);
      return std::nullopt;
    }
    if (ready <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *error = "the browser ended before it said its WebDriver BiDi port";
      return std::nullopt;
    }
    // Kept before it is parsed, so the caller has the browser's own words even when no port
    // follows.
    seen->append(buffer, static_cast<std::size_t>(n));
    if (std::optional<int> port = reader.Feed(buffer, static_cast<std::size_t>(n))) return port;
  }
}

TemporaryProfile TemporaryProfile::Make(std::string* error) {
  TemporaryProfile profile;
  std::string pattern = std::string(g_get_tmp_dir()) + "/tarsel-firefox-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    *error = "cannot make a profile folder for the browser in " + std::string(g_get_tmp_dir()) + ": " +
             std::strerror(errno);
    return profile;
  }
  profile.path_ = pattern;
  std::ofstream(pattern + "/user.js") << kQuietProfile;
  return profile;
}

TemporaryProfile& TemporaryProfile::operator=(TemporaryProfile&& other) noexcept {
  if (this != &other) {
    // old takes over the current folder and removes it at the end of this block, when path_
    // already names the new one.
    TemporaryProfile old(std::move(*this));
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

// FTW_DEPTH visits contents before their folder, which can only be removed empty; FTW_PHYS removes
// a symbolic link itself and never follows it.
TemporaryProfile::~TemporaryProfile() {
  if (path_.empty()) return;
  ::nftw(
      path_.c_str(), [](const char* path, const struct stat*, int, FTW*) { return ::remove(path); }, 32,
      FTW_DEPTH | FTW_PHYS);
}

}  // namespace platform::linux_desktop
