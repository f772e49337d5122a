#include "platform/linux/browser/firefox/firefox_browser.h"

#include <dirent.h>
#include <glib.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <utility>

#include "platform/api.h"
#include "platform/error_line.h"
#include "platform/com_ptr.h"
#include "platform/com_runtime.h"
#include "platform/connection_point.h"
#include "platform/linux/browser/browser_stderr.h"
#include "platform/linux/browser/browser_text.h"
#include "platform/linux/browser/desktop_browser_object.h"
#include "platform/linux/browser/start_lock.h"
#include "platform/linux/browser/chromium/chromium_devtools_message.h"
#include "platform/linux/browser/chromium/chromium_extra_arguments.h"
#include "platform/linux/browser/firefox/bidi_connection.h"
#include "platform/linux/browser/firefox/bidi_websocket_transport.h"
#include "platform/linux/session/backend_settings.h"
#include "platform/linux/support/bounded_file.h"
#include "platform/linux/support/callback_boundary.h"
#include "platform/linux/support/spawn_in_session.h"
#include "platform/started_browser_object.h"

namespace platform::linux_desktop {

namespace {

using nlohmann::json;
using platform::ComPtr;
using platform::ConnectionPoint;

constexpr char kBlankPage[] = "about:blank";

// A top-level browsing context (a tab) is one without a parent.
bool IsTopLevel(const json& context) {
  const auto parent = context.is_object() ? context.find("parent") : context.end();
  return !context.is_object() || parent == context.end() || parent->is_null();
}

class FirefoxBrowser final : public DesktopBrowserObject {
 public:
  FirefoxBrowser(FirefoxProcess process, std::unique_ptr<MessageTransport> transport,
                 std::function<std::string()> startPage, const FirefoxSettings& settings, TemporaryProfile profile)
      : DesktopBrowserObject(settings.closeGrace),
        startPage_(std::move(startPage)),
        timeout_(settings.answerTimeout),
        process_(std::move(process)),
        profile_(std::move(profile)),
        bidi_(std::make_unique<BidiConnection>(std::move(transport))) {}

  // Takes the session, hears of tabs opening and closing, and learns the tabs already open;
  // only then is the process handed to the main loop's child watch. False (the process killed,
  // the reason in problem) when the browser does not answer.
  bool Connect(const std::string& binary, std::string* problem) {
    bidi_->SetEventHandler([this](const std::string& method, const json& params) { OnEvent(method, params); });
    BidiReply reply = bidi_->Call("session.new", {{"capabilities", json::object()}}, timeout_);
    if (reply.ok)
      reply = bidi_->Call("session.subscribe",
                          {{"events", {"browsingContext.contextCreated", "browsingContext.contextDestroyed"}}}, timeout_);
    if (reply.ok) reply = bidi_->Call("browsingContext.getTree", {{"maxDepth", 0}}, timeout_);
    if (!reply.ok) {
      *problem = "the browser " + binary + " did not answer on its WebDriver BiDi connection: " + reply.error;
      platform::ReportLine(*problem);
      bidi_->Close();
      process_.KillAndReap();
      return false;
    }
    TraceMoment("browser session taken");
    for (const json& context : ArrayField(reply.result, "contexts")) Opened(context);
    WatchProcess(process_.Release());
    return true;
  }

  // Firefox shows its first window as it starts; a window is opened only when none is left.
  HRESULT put_Visible(VARIANT_BOOL value) override {
    if (value == VARIANT_FALSE) return S_OK;
    ComPtr<FirefoxBrowser> keep(this);
    return EnsureWindow();
  }

  HRESULT GoHome() override {
    ComPtr<FirefoxBrowser> keep(this);
    std::string url = PercentEncodeNonUtf8(startPage_ ? startPage_() : std::string());
    if (url.empty()) url = kBlankPage;
    if (const HRESULT hr = EnsureWindow(); FAILED(hr)) return hr;
    // GoHome starts the navigation and returns; it does not wait for the page to load.
    return bidi_->Send("browsingContext.navigate", {{"context", window_}, {"url", url}, {"wait", "none"}}) ? S_OK
                                                                                                         : E_FAIL;
  }

  HRESULT Quit() override {
    // A clean end: the next start of this profile has no session to offer back.
    return CloseWithin([this] { bidi_->Call("browser.close", json::object(), CloseGrace()); });
  }

 private:
  ~FirefoxBrowser() override {
    // A browser nobody asked to quit goes on running after the dialog, in its own session; its
    // profile folder stays with it.
    bidi_.reset();
    if (ProcessWatched()) (void)profile_.Release();
  }

  HRESULT EnsureWindow() {
    if (!window_.empty()) return S_OK;
    if (exited_) return E_FAIL;
    BidiReply created = bidi_->Call("browsingContext.create", {{"type", "window"}}, timeout_);
    const std::string context = TextField(created.result, "context");
    if (!created.ok || context.empty()) {
      platform::ReportLine("cannot open a browser window: " + created.error);
      return E_FAIL;
    }
    tabs_.insert(context);
    window_ = context;
    return S_OK;
  }

  void Opened(const json& context) {
    const std::string id = TextField(context, "context");
    if (id.empty() || !IsTopLevel(context)) return;
    tabs_.insert(id);
    if (window_.empty()) window_ = id;
  }

  void OnEvent(const std::string& method, const json& params) {
    if (method == "browsingContext.contextCreated") {
      Opened(params);
    } else if (method == "browsingContext.contextDestroyed") {
      const std::string id = TextField(params, "context");
      if (!IsTopLevel(params) || tabs_.erase(id) == 0) return;
      if (id == window_) window_ = tabs_.empty() ? std::string() : *tabs_.begin();
      // The user closed the last tab: the browser is asked to end, once, as Chromium is.
      if (tabs_.empty() && !closing_) {
        closing_ = true;
        bidi_->Send("browser.close");
      }
    }
  }

  void ProcessEnded() override {
    bidi_->Close();
    profile_ = TemporaryProfile();
  }

  std::function<std::string()> startPage_;
  std::chrono::milliseconds timeout_;
  FirefoxProcess process_;  // owned until the browser has answered
  TemporaryProfile profile_;
  std::unique_ptr<BidiConnection> bidi_;
  std::set<std::string> tabs_;  // the top-level contexts open now
  std::string window_;          // the one Tarsel sends home
};

// Content and helper processes are the same binary started with -contentproc.
bool IsFirefoxHelper(std::string_view line) {
  while (!line.empty()) {
    const std::string_view argument = line.substr(0, line.find('\0'));
    if (argument == "-contentproc" || argument == "--contentproc") return true;
    line.remove_prefix(std::min(line.size(), argument.size() + 1));
  }
  return false;
}

}  // namespace

FirefoxSettings FirefoxSettings::FromEnvironment() {
  FirefoxSettings settings;
  if (const char* binary = std::getenv("TARSEL_BROWSER"); binary && *binary) settings.binary = binary;
  if (const char* profile = std::getenv("TARSEL_BROWSER_PROFILE"); profile && *profile) settings.profile = profile;
  settings.extraArguments = ExtraBrowserArguments(std::getenv("TARSEL_BROWSER_ARGS"));
  return settings;
}

std::vector<std::string> FirefoxCommandLine(const FirefoxSettings& settings, const std::string& profile) {
  std::vector<std::string> argv = {settings.binary, "--remote-debugging-port=0", "--no-remote", "--profile", profile};
  argv.insert(argv.end(), settings.extraArguments.begin(), settings.extraArguments.end());
  return argv;
}

std::vector<std::string> FirefoxEnvironment(const FirefoxProxyPrefs& proxy, bool ownProfile) {
  std::vector<FirefoxPref> prefs = proxy.prefs;
  // The automation preferences are written into the profile while the browser runs, and a
  // browser killed before its end would leave them there.
  if (ownProfile) prefs.push_back({"remote.prefs.recommended", false});
  return {"MOZ_DEFAULT_PREFS=" + FirefoxDefaultPrefsText(prefs)};
}

HRESULT StartFirefoxBrowser(const FirefoxSettings& settings, const FirefoxProxyPrefs& proxy,
                            std::function<std::string()> startPage, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!proxy.problem.empty()) platform::ReportLine(proxy.problem + "; the browser gets a proxy that refuses every request");
  if (!proxy.dropped.empty())
    platform::ReportLine("Firefox cannot leave out of the proxy exactly what these bypass entries name; they go through the proxy: " +
             proxy.dropped);

  std::string error;
  TemporaryProfile temporary;
  if (settings.profile.empty()) {
    temporary = TemporaryProfile::Make(&error);
    if (!temporary) {
      platform::ReportLine(error);
      DescribeStartFailure(error);
      return CO_E_SERVER_EXEC_FAILURE;
    }
  }
  const std::string profile = temporary ? temporary.Path() : settings.profile;
  FirefoxProcess process = FirefoxProcess::Spawn(FirefoxCommandLine(settings, profile),
                                                 FirefoxEnvironment(proxy, !temporary), &error);
  // Running (in /proc for another Tarsel's check) or not started at all: this Start is over.
  ReleaseStartLock();
  if (!process) {
    platform::ReportLine(error);
    DescribeStartFailure(error);
    return CO_E_SERVER_EXEC_FAILURE;
  }
  std::string seen;
  const std::optional<int> port = WaitForBidiPort(process.Errors(), settings.portTimeout, &seen, &error);
  // What it said so far is passed on as the rest will be, its last error line kept.
  std::shared_ptr<BrowserStderr> browserErrors = BrowserStderr::Relay(process.TakeErrors());
  browserErrors->Take(seen.data(), seen.size());
  std::unique_ptr<BidiWebSocketTransport> socket;
  if (port) {
    TraceMoment("browser listening");
    socket = BidiWebSocketTransport::Connect("ws://127.0.0.1:" + std::to_string(*port) + "/session",
                                             settings.answerTimeout, &error);
  }
  HRESULT hr = CO_E_SERVER_EXEC_FAILURE;
  if (!socket) {
    error = "the browser " + settings.binary + " cannot be driven: " + error;
    platform::ReportLine(error);
    process.KillAndReap();
  } else {
    hr = ConnectFirefoxBrowser(std::move(process), std::move(socket), settings, std::move(startPage), riid, ppv,
                               &error, std::move(temporary));
  }
  if (FAILED(hr)) {
    // The browser's own words say best why it would not run (no display, a profile in use).
    const std::string said = browserErrors->LastErrorLine();
    DescribeStartFailure(error, said);
  }
  return hr;
}

HRESULT ConnectFirefoxBrowser(FirefoxProcess process, std::unique_ptr<MessageTransport> transport,
                              const FirefoxSettings& settings, std::function<std::string()> startPage, REFIID riid,
                              void** ppv, std::string* problem, TemporaryProfile profile) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  auto browser = ComPtr<FirefoxBrowser>::Adopt(new FirefoxBrowser(std::move(process), std::move(transport),
                                                                  std::move(startPage), settings, std::move(profile)));
  if (!browser->Connect(settings.binary, problem)) return CO_E_SERVER_EXEC_FAILURE;
  return browser->QueryInterface(riid, ppv);
}

bool IsFirefoxMainProcess(const ProcessView& process, const FileIdentity& binary, const std::string& binaryPath) {
  return RunsBinary(process, binary, binaryPath) && !IsFirefoxHelper(process.commandLine);
}

bool AnyFirefoxRunning(const std::string& binary) { return AnyMainProcessRunning(binary, IsFirefoxHelper); }

}  // namespace platform::linux_desktop
