// The started browser when it is Firefox (Debian's firefox-esr): driven over WebDriver BiDi on
// its local WebSocket, served to the program as CLSID_InternetExplorer with IWebBrowser2 and
// the quit event, like Chromium's (chromium_browser.h).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/com.h"
#include "platform/linux/browser/running_browser.h"
#include "platform/linux/browser/message_transport.h"
#include "platform/linux/browser/firefox/firefox_prefs.h"
#include "platform/linux/browser/firefox/firefox_process.h"

namespace platform::linux_desktop {

inline constexpr char kFirefoxBinary[] = "/usr/lib/firefox-esr/firefox-esr";

// The backend's own settings for Firefox, from the environment.
struct FirefoxSettings {
  std::string binary = kFirefoxBinary;     // TARSEL_BROWSER
  std::string profile;                     // TARSEL_BROWSER_PROFILE; empty: a temporary one of Tarsel's
  std::vector<std::string> extraArguments;  // TARSEL_BROWSER_ARGS, split as a shell does
  std::chrono::milliseconds portTimeout = std::chrono::seconds(30);  // from the start to the port line
  std::chrono::milliseconds answerTimeout = std::chrono::seconds(20);
  std::chrono::milliseconds closeGrace = std::chrono::seconds(5);  // from Quit to the end of its processes

  static FirefoxSettings FromEnvironment();
};

// The browser's command line: the BiDi port of the system's choosing, no hand-over to a
// Firefox already running, the profile, then the extra options.
std::vector<std::string> FirefoxCommandLine(const FirefoxSettings& settings, const std::string& profile);

// The environment entries that give Firefox its preferences for this run: the proxy and, in a
// profile of the user's, no automation preferences written into it.
std::vector<std::string> FirefoxEnvironment(const FirefoxProxyPrefs& proxy, bool ownProfile);

// Starts Firefox with the proxy preferences and hands out its IWebBrowser2 (or another
// interface it answers for). A negative result, one line on standard error and no process
// left behind when it cannot be started, does not say its port in time or does not answer.
HRESULT StartFirefoxBrowser(const FirefoxSettings& settings, const FirefoxProxyPrefs& proxy,
                            std::function<std::string()> startPage, REFIID riid, void** ppv);

// What StartFirefoxBrowser does once the browser listens: the browser object over its process
// (owned until the browser has answered, then watched until it ends), a transport to it (a test
// hands in one of its own) and the temporary profile it runs in, if any (removed once it has
// ended). Takes the one WebDriver session at once. A negative result, the reason in problem and
// one line on standard error, and the process ended, when the browser does not answer.
HRESULT ConnectFirefoxBrowser(FirefoxProcess process, std::unique_ptr<MessageTransport> transport,
                              const FirefoxSettings& settings, std::function<std::string()> startPage, REFIID riid,
                              void** ppv, std::string* problem, TemporaryProfile profile = {});

// Whether the main process of this Firefox runs for this user (any profile, headless or not):
// the same binary file, not one of its content or helper processes.
bool AnyFirefoxRunning(const std::string& binary);
bool IsFirefoxMainProcess(const ProcessView& process, const FileIdentity& binary, const std::string& binaryPath);

}  // namespace platform::linux_desktop
