// The started browser on the Linux desktop: Debian's Chromium, driven over its DevTools pipe,
// served to the program as CLSID_InternetExplorer with IWebBrowser2 and the quit event.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/com.h"
#include "platform/registry.h"
#include "platform/linux/browser/chromium/chromium_process.h"
#include "platform/linux/browser/chromium/chromium_proxy_options.h"
#include "platform/linux/browser/chromium/devtools_transport.h"

namespace platform::linux_desktop {

// The backend's own settings for the browser, from the environment.
struct ChromiumSettings {
  std::string binary = "/usr/lib/chromium/chromium";  // TARSEL_BROWSER
  std::string profile;                                // TARSEL_BROWSER_PROFILE; empty: the user's own
  std::vector<std::string> extraArguments;            // TARSEL_BROWSER_ARGS, split as a shell does
  std::chrono::milliseconds answerTimeout = std::chrono::seconds(20);
  std::chrono::milliseconds closeGrace = std::chrono::seconds(5);  // from Quit to the end of its processes

  static ChromiumSettings FromEnvironment();
};

// Extra browser options from TARSEL_BROWSER_ARGS's text (nullptr: unset), split as a shell
// splits words. Options that would change or end the proxy set-up are left out, with one line
// on standard error saying so; text that cannot be split is ignored with one line.
std::vector<std::string> ExtraBrowserArguments(const char* text);
// Whether one browser option sets the proxy (or ends the options, so that ours would not count).
bool IsProxyOption(const std::string& argument);

// The browser's whole command line: the DevTools pipe, no window until one is asked for, the
// profile, the extra options, and last the proxy options, so that they win.
std::vector<std::string> ChromiumCommandLine(const ChromiumSettings& settings,
                                             const std::vector<std::string>& proxyArguments);

// Starts the browser and hands out its IWebBrowser2 (or another interface it answers for).
// The start page is asked for when GoHome runs. A negative result when the browser cannot be
// started or does not answer in time; then one line went to standard error and no process is
// left behind.
HRESULT CreateChromiumBrowser(const ChromiumSettings& settings, const InternetSettings& proxy,
                              std::function<std::string()> startPage, REFIID riid, void** ppv);

// The same with the proxy options made already.
HRESULT StartChromiumBrowser(const ChromiumSettings& settings, const ProxyOptions& options,
                             std::function<std::string()> startPage, REFIID riid, void** ppv);

// What StartChromiumBrowser does once the browser has started: the browser object over the
// browser's process (owned until the browser has answered, then watched until it ends) and a
// transport to it (the browser's pipe; a test hands in one of its own). A negative result, the
// reason in problem and one line on standard error, and the process ended, when the first
// command gets no answer.
HRESULT ConnectChromiumBrowser(ChromiumProcess process, std::unique_ptr<DevToolsTransport> transport,
                               const ChromiumSettings& settings, std::function<std::string()> startPage, REFIID riid,
                               void** ppv, std::string* problem);

// The browser's proxy options from the four Internet Settings values as the registry holds
// them now; the fail-closed options when they cannot be read (the key does not open, a value
// is there but not of its kind): values that were not read never mean "no proxy".
ProxyOptions ReadProxyOptions(platform::Registry& registry);
// The start page, as the registry holds it now.
std::string ReadStartPage(platform::Registry& registry);

// Registers the browser class for CoCreateInstance (settings from the environment, proxy and
// start page from the user's registry, which the backend owns and hands over). The program
// ignores SIGPIPE, so that a browser that has gone never ends it through its pipe.
void RegisterChromiumBrowserClass(std::function<platform::Registry&()> registry);

// Whether the main process of a browser of this kind runs for this user: same user, the same
// binary file (the file itself, not its path: a container's or chroot's view of another file
// at that path does not count), any profile, headless or not.
bool AnyChromiumRunning();
bool AnyChromiumRunning(const std::string& binary);

// A file as the kernel knows it, whatever path leads to it.
struct FileIdentity {
  unsigned long long device = 0;
  unsigned long long inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// One process's view for that test: its executable's identity and path (as /proc/PID/exe reads
// them) and its command line (NUL-separated, as /proc/PID/cmdline reads). A binary that an
// upgrade has replaced while it runs is another file, read as "PATH (deleted)": it still counts
// when that path is the binary's.
struct ProcessView {
  FileIdentity exe;
  std::string exePath;
  std::string commandLine;
};
bool IsChromiumMainProcess(const ProcessView& process, const FileIdentity& binary, const std::string& binaryPath);

}  // namespace platform::linux_desktop
