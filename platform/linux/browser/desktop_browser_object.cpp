#include "platform/linux/browser/desktop_browser_object.h"

#include <signal.h>

#include <cctype>
#include <string>

#include "platform/com_runtime.h"
#include "platform/error_line.h"
#include "platform/linux/session/backend_settings.h"
#include "platform/linux/support/callback_boundary.h"
#include "platform/linux/support/spawn_in_session.h"

namespace platform::linux_desktop {

void DescribeStartFailure(std::string why, const std::string& browserSaid) {
  // A complaint as the user reads it in a message box: a capital first letter and a full stop.
  if (!why.empty()) why[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(why[0])));
  if (!why.empty() && why.back() != '.') why += '.';
  platform::SetCreateErrorDescription(why + (browserSaid.empty() ? "" : "\n\nThe browser said: " + browserSaid));
}

DesktopBrowserObject::DesktopBrowserObject(std::chrono::milliseconds closeGrace)
    : events_(platform::ConnectionPoint::Create(DIID_DWebBrowserEvents2)), closeGrace_(closeGrace) {}

DesktopBrowserObject::~DesktopBrowserObject() {
  if (!childWatch_) return;
  g_source_remove(childWatch_);
  // Still reaped when it has gone, without this object.
  ReapOnMainLoop(pid_);
}

HRESULT DesktopBrowserObject::FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) {
  if (!ppCP) return E_POINTER;
  *ppCP = nullptr;
  if (riid != DIID_DWebBrowserEvents2) return CONNECT_E_NOCONNECTION;
  events_->AddRef();
  *ppCP = events_.get();
  return S_OK;
}

void DesktopBrowserObject::WatchProcess(pid_t pid) {
  pid_ = pid;
  childWatch_ = g_child_watch_add(pid_, CallbackBoundary<&DesktopBrowserObject::OnChildExited>, this);
}

HRESULT DesktopBrowserObject::CloseWithin(const std::function<void()>& askToClose) {
  // The quit event may fire inside this call; its handler may give up the dialog's reference.
  platform::ComPtr<DesktopBrowserObject> keep(this);
  if (exited_) return S_OK;
  closing_ = true;
  // The browser closes its windows and ends, its helpers with it, within its grace time;
  // whatever of its process group is left then is ended, the main process included.
  const auto deadline = std::chrono::steady_clock::now() + closeGrace_;
  askToClose();
  while (!exited_ && std::chrono::steady_clock::now() < deadline) {
    guint tick = g_timeout_add(20, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr);
    g_main_context_iteration(nullptr, TRUE);
    if (g_main_context_find_source_by_id(nullptr, tick)) g_source_remove(tick);
  }
  if (!exited_)
    platform::ReportLine("the browser did not end within " + std::to_string(closeGrace_.count()) +
                         " ms of the request to close; ending its processes");
  ::kill(-pid_, SIGKILL);
  return S_OK;
}

void DesktopBrowserObject::OnChildExited(GPid pid, gint, gpointer data) {
  auto* self = static_cast<DesktopBrowserObject*>(data);
  TraceMoment("browser process ended");
  g_spawn_close_pid(pid);
  self->childWatch_ = 0;  // a child watch fires once
  self->OnExited();
}

void DesktopBrowserObject::OnExited() {
  platform::ComPtr<DesktopBrowserObject> keep(this);
  exited_ = true;
  ProcessEnded();
  if (quitFired_) return;
  quitFired_ = true;
  platform::ComPtr<platform::ConnectionPoint> events = events_;
  events->Fire(DISPID_ONQUIT);
}

}  // namespace platform::linux_desktop
