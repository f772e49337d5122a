// The framework's side of a page view, as the backend sees it.
#pragma once

#include <string>
#include <vector>

#include "platform/com.h"

namespace platform {

// The framework's side of a page view: the documents that finish loading in it and the
// events of their elements.
class HtmlViewSite {
 public:
  virtual void OnDocumentComplete(const std::string& url) = 0;
  // An event of the loaded document; the result goes back to the page as the event's result
  // (false cancels the element's default action).
  virtual bool OnHtmlEvent(DISPID dispid, IHTMLElement* source) = 0;
  // The ids of the elements whose events of this kind the framework handles: only these are
  // held back for its answer; every other event is left to the page untouched.
  virtual std::vector<std::string> HtmlEventElementIds(DISPID dispid) = 0;

 protected:
  ~HtmlViewSite() = default;
};

}  // namespace platform
