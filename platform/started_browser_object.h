// The shape every started-browser object has, simulated or real: its automation interface and
// the container of its event connection point, answered by one QueryInterface. The reference
// count and the members are the backend's own.
#pragma once

#include "platform/com.h"

namespace platform {

class StartedBrowserObject : public IWebBrowser2, public IConnectionPointContainer {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) final {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IWebBrowser2) {
      *ppv = static_cast<IWebBrowser2*>(this);
    } else if (riid == IID_IConnectionPointContainer) {
      *ppv = static_cast<IConnectionPointContainer*>(this);
    } else {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    static_cast<IWebBrowser2*>(this)->AddRef();
    return S_OK;
  }

  // Of the browser's own members only the ones the program calls are offered.
  HRESULT Invoke(DISPID, WORD, DISPPARAMS*, VARIANT*) final { return DISP_E_MEMBERNOTFOUND; }

 protected:
  ~StartedBrowserObject() = default;
};

}  // namespace platform
