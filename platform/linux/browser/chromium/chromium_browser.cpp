#include "platform/linux/browser/chromium/chromium_browser.h"

#include <glib.h>
#include <signal.h>

#include <cctype>
#include <chrono>
#include <memory>
#include <utility>

#include "platform/api.h"
#include "platform/com_ptr.h"
#include "platform/com_runtime.h"
#include "platform/connection_point.h"
#include "platform/error_line.h"
#include "platform/linux/browser/browser_stderr.h"
#include "platform/linux/browser/browser_text.h"
#include "platform/linux/browser/desktop_browser_object.h"
#include "platform/linux/browser/start_lock.h"
#include "platform/linux/browser/chromium/chromium_command_line.h"
#include "platform/linux/browser/chromium/chromium_devtools.h"
#include "platform/linux/browser/chromium/chromium_devtools_message.h"
#include "platform/linux/browser/chromium/chromium_page_watch.h"
#include "platform/linux/browser/chromium/devtools_pipe_transport.h"
#include "platform/linux/guardian/guardian_link.h"
#include "platform/linux/session/backend_settings.h"
#include "platform/linux/support/callback_boundary.h"
#include "platform/linux/support/spawn_in_session.h"
#include "platform/started_browser_object.h"

namespace platform::linux_desktop {

namespace {

using nlohmann::json;
using platform::ComPtr;
using platform::ConnectionPoint;

constexpr char kBlankPage[] = "about:blank";

// The browser object. It lives on the dialog's thread; the browser's replies, events and its
// exit reach it through the GLib main loop.
class ChromiumBrowser final : public DesktopBrowserObject {
 public:
  ChromiumBrowser(ChromiumProcess process, std::unique_ptr<MessageTransport> transport,
                  std::function<std::string()> startPage, std::chrono::milliseconds timeout,
                  std::chrono::milliseconds closeGrace)
      : DesktopBrowserObject(closeGrace),
        startPage_(std::move(startPage)),
        timeout_(timeout),
        process_(std::move(process)),
        devtools_(std::make_unique<DevToolsConnection>(std::move(transport))) {}

  // Waits for the browser's first answer; only then is the process handed to the main loop's
  // child watch. False (and the process killed, the reason in problem) when it does not answer.
  bool Connect(const std::string& binary, std::string* problem) {
    devtools_->SetEventHandler([this](const std::string& method, const json& params, const std::string& sessionId) {
      OnEvent(method, params, sessionId);
    });
    DevToolsReply reply = devtools_->Call("Target.setDiscoverTargets", {{"discover", true}}, {}, timeout_);
    if (!reply.ok) {
      *problem = "the browser " + binary + " did not answer on its DevTools pipe: " + reply.error;
      platform::ReportLine(*problem);
      devtools_->Close();
      process_.KillAndReap();
      return false;
    }
    TraceMoment("browser answered");
    WatchProcess(process_.Release());
    return true;
  }

  // --- IDispatch: the browser's automation members are reached through IWebBrowser2 ---

  // --- IWebBrowser2 ---
  HRESULT put_Visible(VARIANT_BOOL value) override {
    if (value == VARIANT_FALSE) return S_OK;  // a shown window stays; nothing is hidden
    if (!windowTarget_.empty() || showPending_ != 0 || exited_) return S_OK;
    // The window opens as soon as the caller's turn ends, unless a navigation asked for in the
    // same turn opens it first, at its page: a window opened blank and then sent elsewhere would
    // load a blank page and then start the page's own process.
    AddRef();
    showPending_ = g_idle_add_full(G_PRIORITY_HIGH, CallbackBoundary<&ShowPending, G_SOURCE_REMOVE>, this, nullptr);
    return S_OK;
  }

  HRESULT GoHome() override {
    ComPtr<ChromiumBrowser> keep(this);
    CancelPendingShow();
    std::string url = PercentEncodeNonUtf8(startPage_ ? startPage_() : std::string());
    if (url.empty()) url = kBlankPage;
    if (windowTarget_.empty()) return OpenWindow(url);
    if (windowSession_.empty()) {
      DevToolsReply attached =
          devtools_->Call("Target.attachToTarget", {{"targetId", windowTarget_}, {"flatten", true}}, {}, timeout_);
      windowSession_ = TextField(attached.result, "sessionId");
      if (!attached.ok || windowSession_.empty()) return Failed("attach to the browser window", attached);
    }
    // GoHome starts the navigation and returns; it does not wait for the page to load.
    TraceMoment("browser sent home");
    return devtools_->Send("Page.navigate", {{"url", url}}, windowSession_) ? S_OK : E_FAIL;
  }

  HRESULT Quit() override {
    CancelPendingShow();
    return CloseWithin([this] { devtools_->Call("Browser.close", json::object(), {}, CloseGrace()); });
  }

 private:
  ~ChromiumBrowser() override {
    // A browser nobody asked to quit goes on running after the dialog: the guardian holds its
    // pipe and keeps it.
    devtools_.reset();
  }

  HRESULT Failed(const std::string& what, const DevToolsReply& reply) {
    platform::ReportLine("cannot " + what + ": " + reply.error);
    return E_FAIL;
  }

  static gboolean ShowPending(gpointer self) {
    ComPtr<ChromiumBrowser> me = ComPtr<ChromiumBrowser>::Adopt(static_cast<ChromiumBrowser*>(self));
    me->showPending_ = 0;
    if (me->windowTarget_.empty() && !me->exited_ && !me->closing_) me->OpenWindow(kBlankPage);
    return G_SOURCE_REMOVE;
  }

  void CancelPendingShow() {
    if (showPending_ == 0) return;
    g_source_remove(std::exchange(showPending_, 0));
    Release();  // the reference the pending show held
  }

  HRESULT OpenWindow(const std::string& url) {
    if (exited_) return E_FAIL;
    DevToolsReply created = devtools_->Call("Target.createTarget", {{"url", url}, {"newWindow", true}}, {}, timeout_);
    const std::string targetId = TextField(created.result, "targetId");
    if (!created.ok || targetId.empty()) return Failed("open a browser window", created);
    TraceMoment("browser window opened");
    windowTarget_ = targetId;
    windowSession_.clear();
    pages_.Opened(windowTarget_);
    return S_OK;
  }

  void OnEvent(const std::string& method, const json& params, const std::string&) {
    pages_.Follow(method, params);
    if (method == "Target.targetDestroyed") {
      if (TextField(params, "targetId") == windowTarget_) {
        windowTarget_.clear();
        windowSession_.clear();
      }
      // The user closing the last window closes the browser.
      if (pages_.LastPageClosed() && !closing_) {
        closing_ = true;
        devtools_->Send("Browser.close");
      }
    } else if (method == "Target.detachedFromTarget") {
      if (TextField(params, "sessionId") == windowSession_) windowSession_.clear();
    }
  }

  void ProcessEnded() override { devtools_->Close(); }

  std::function<std::string()> startPage_;
  std::chrono::milliseconds timeout_;
  ChromiumProcess process_;  // owned until the browser has answered
  std::unique_ptr<DevToolsConnection> devtools_;
  PageWatch pages_;
  guint showPending_ = 0;  // the window's opening, asked for and not yet done
  std::string windowTarget_;
  std::string windowSession_;
};

}  // namespace

HRESULT StartChromiumBrowser(const ChromiumSettings& settings, const ProxyOptions& options,
                             std::function<std::string()> startPage, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!options.problem.empty())
    platform::ReportLine(options.problem + "; the browser gets a proxy that refuses every request");

  std::string error;
  TraceMoment("browser spawning");
  ChromiumProcess process = ChromiumProcess::Spawn(ChromiumCommandLine(settings, options.arguments), &error);
  // Running (in /proc for another Tarsel's check) or not started at all: this Start is over.
  ReleaseStartLock();
  if (!process) {
    platform::ReportLine(error);
    DescribeStartFailure(error);
    return CO_E_SERVER_EXEC_FAILURE;
  }
  std::shared_ptr<BrowserStderr> browserErrors = BrowserStderr::Relay(process.TakeErrors());
  UniqueFd toBrowser = process.TakeToBrowser();
  UniqueFd fromBrowser = process.TakeFromBrowser();
  // From its first moment the browser's pipe is held by the guardian too, so that the browser
  // keeps running after Tarsel whatever ends Tarsel.
  GuardianLink::OfThisProcess().HoldBrowser(toBrowser.Get(), fromBrowser.Get());
  auto pipe = std::make_unique<DevToolsPipeTransport>(std::move(toBrowser), std::move(fromBrowser));
  const HRESULT hr =
      ConnectChromiumBrowser(std::move(process), std::move(pipe), settings, std::move(startPage), riid, ppv, &error);
  if (FAILED(hr)) {
    // The browser's own words say best why it would not run (as root without --no-sandbox, say).
    const std::string said = browserErrors->LastErrorLine();
    DescribeStartFailure(error, said);
  }
  return hr;
}

HRESULT ConnectChromiumBrowser(ChromiumProcess process, std::unique_ptr<MessageTransport> transport,
                               const ChromiumSettings& settings, std::function<std::string()> startPage, REFIID riid,
                               void** ppv, std::string* problem) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  auto browser = ComPtr<ChromiumBrowser>::Adopt(new ChromiumBrowser(
      std::move(process), std::move(transport), std::move(startPage), settings.answerTimeout, settings.closeGrace));
  if (!browser->Connect(settings.binary, problem)) return CO_E_SERVER_EXEC_FAILURE;
  return browser->QueryInterface(riid, ppv);
}

}  // namespace platform::linux_desktop
