// The page view of a dialog: a WebKitGTK web view filling the client area, without border,
// scroll bars or context menu, with the placeholder page served from the program's resources
// (res: addresses) and a click bridge that hands the user's clicks on the elements the framework
// handles, on the dialog's own pages, to the framework and its answer back to the page.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/html_view_site.h"
#include "platform/linux/support/gobject_ptr.h"
#include "platform/types.h"

namespace platform::linux_desktop {

// The address to load for a navigation target: an address with a scheme as it stands, a
// file path (relative ones against baseDirectory) as a file: address.
std::string NavigationUri(const std::string& target, const std::string& baseDirectory);

// The click bridge's script for the page view: it runs in documents at one of ownPages
// (addresses compared without their fragment) and holds back the user's clicks on elements whose
// id is one of handledIds, for the dialog's answer.
std::string ClickBridgeSource(const std::vector<std::string>& ownPages, const std::vector<std::string>& handledIds);

// The resource number of a res: address: its last path segment ("res:///opt/tarsel/104").
std::optional<UINT> ResourceNumberFromUri(std::string_view uri);

class HtmlView {
 public:
  // nullptr when the view cannot be made (the reason goes to standard error).
  static std::unique_ptr<HtmlView> Create(platform::HtmlViewSite* site);
  ~HtmlView();
  HtmlView(const HtmlView&) = delete;
  HtmlView& operator=(const HtmlView&) = delete;

  GtkWidget* Widget() const { return GTK_WIDGET(view_.get()); }
  void Navigate(const std::string& target);
  // Called once, after the site has heard that the first document finished loading: work that
  // would slow the page's first showing waits for this.
  void CallOnceLoaded(std::function<void()> done) { onceLoaded_ = std::move(done); }

 private:
  HtmlView(platform::HtmlViewSite* site, GObjectPtr<WebKitUserContentManager> content,
           GObjectPtr<WebKitWebView> view);

  static void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static gboolean OnLoadFailed(WebKitWebView* view, WebKitLoadEvent event, gchar* uri, GError* error,
                               gpointer self);
  static gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer);
  static gboolean OnClickMessage(WebKitUserContentManager* content, JSCValue* message,
                                 WebKitScriptMessageReply* reply, gpointer self);
  static void OnWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self);

  platform::HtmlViewSite* site_;
  GObjectPtr<WebKitUserContentManager> content_;
  GObjectPtr<WebKitWebView> view_;
  std::function<void()> onceLoaded_;
  // Page events count only once their document has finished loading.
  bool documentComplete_ = false;
  // The addresses the dialog has shown (the placeholder, the page file): its own pages.
  std::vector<std::string> ownPages_;
};

}  // namespace platform::linux_desktop
