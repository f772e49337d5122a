/*
 * Lets a browser outlive this program by passing its DevTools pipe to a second process.
 * HandOverToKeeper spawns that process with both pipe ends; there RunBrowserKeeper asks once for
 * the open targets, then follows target events to maintain a set of page ids. When the set empties
 * it asks the browser to close, and it keeps reading until the pipe ends.
 */
#include "platform/linux/chromium_keeper.h"

#include <fcntl.h>
#include <glib.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/linux/chromium_devtools.h"

namespace linuxdesk {

namespace {

std::string& KeeperProgram() {
  static std::string program;
  return program;
}

// Carries on after short writes and interruptions. It needs a blocking descriptor, because EAGAIN
// counts as failure like any other error.
bool WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

void SetBrowserKeeperProgram(std::string program) { KeeperProgram() = std::move(program); }

// The ends are taken by value, so this process's copies close on return after success too, leaving
// the keeper to hold the pipe.
bool HandOverToKeeper(UniqueFd toBrowser, UniqueFd fromBrowser) {
  if (KeeperProgram().empty()) return false;
  std::string error;
  const pid_t pid = SpawnInSession({KeeperProgram(), kBrowserKeeperOption}, toBrowser.Get(), fromBrowser.Get(), &error);
  if (pid < 0) {
    std::fprintf(stderr, "tarsel: cannot keep the browser running after Tarsel: %s\n", error.c_str());
    return false;
  }
  // Reaped here should Tarsel live on; once Tarsel has ended the keeper needs nobody.
  g_child_watch_add(pid, [](GPid child, gint, gpointer) { g_spawn_close_pid(child); }, nullptr);
  return true;
}

int RunBrowserKeeper(int toBrowser, int fromBrowser) {
  // Writing to a browser that has gone must fail with EPIPE instead of killing the keeper.
  signal(SIGPIPE, SIG_IGN);
  const int flags = fcntl(fromBrowser, F_GETFL);
  if (flags < 0) return 1;
  // On a non-blocking descriptor an empty pipe would give EAGAIN, which the loop below would take
  // for the browser's end.
  fcntl(fromBrowser, F_SETFL, flags & ~O_NONBLOCK);

  // The pages open now, then every page that comes and goes; the discovery of targets is
  // still on for this pipe.
  constexpr int kTargetsId = 1;
  WriteAll(toBrowser, DevToolsFraming::Frame(R"({"id":1,"method":"Target.getTargets","params":{}})"));
  std::set<std::string> pages;
  bool knowPages = false;
  bool closing = false;
  DevToolsFraming framing;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fromBrowser, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 0;  // the browser has gone
    for (const std::string& text : framing.Feed(buffer, static_cast<std::size_t>(n))) {
      const nlohmann::json message = nlohmann::json::parse(text, nullptr, false);
      if (message.is_discarded() || !message.is_object()) continue;
      const nlohmann::json params = message.value("params", nlohmann::json::object());
      const std::string method = message.value("method", std::string());
      auto notePage = [&pages](const nlohmann::json& info) {
        if (info.value("type", std::string()) == "page") pages.insert(info.value("targetId", std::string()));
      };
      // Events carry no id and read as 0, so only the reply to the first command matches.
      if (message.value("id", 0) == kTargetsId) {
        for (const auto& info : message.value("result", nlohmann::json::object()).value("targetInfos", nlohmann::json::array()))
          notePage(info);
        // Until this reply arrives an empty set means nothing, and an early event must not close
        // the browser.
        knowPages = true;
      } else if (method == "Target.targetCreated" || method == "Target.targetInfoChanged") {
        notePage(params.value("targetInfo", nlohmann::json::object()));
      } else if (method == "Target.targetDestroyed") {
        pages.erase(params.value("targetId", std::string()));
      }
      // The user has closed the browser's last window: the browser goes too.
      if (knowPages && pages.empty() && !closing) {
        // With pages A and B, destroying A leaves B and nothing happens; destroying B sends the
        // command. A failed write leaves closing false, so the next message tries again.
        closing = WriteAll(toBrowser, DevToolsFraming::Frame(R"({"id":2,"method":"Browser.close","params":{}})"));
      }
    }
  }
}

}  // namespace linuxdesk
