// The stand-in for the proxy through which a server in another process calls back into one
// of our sinks, and CoDisconnectObject, which cuts such proxies off.
#include <algorithm>
#include <utility>
#include <vector>

#include "platform/com.h"
#include "platform/com_runtime.h"

namespace {

class RemoteProxy;

// Every proxy alive, connected or not.
std::vector<RemoteProxy*>& LiveProxies() {
  static std::vector<RemoteProxy*> proxies;
  return proxies;
}

class RemoteProxy final : public IDispatch {
 public:
  RemoteProxy(IUnknown* identity, IDispatch* target) : identity_(identity), target_(target) {
    LiveProxies().push_back(this);
  }
  RemoteProxy(const RemoteProxy&) = delete;
  RemoteProxy& operator=(const RemoteProxy&) = delete;

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDispatch) {
      *ppv = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT Invoke(DISPID dispIdMember, WORD wFlags, DISPPARAMS* pDispParams, VARIANT* pVarResult) override {
    if (!target_) return RPC_E_DISCONNECTED;
    // The call keeps the sink alive even if it is disconnected while the call runs.
    IDispatch* target = target_;
    target->AddRef();
    HRESULT hr = target->Invoke(dispIdMember, wFlags, pDispParams, pVarResult);
    target->Release();
    return hr;
  }

  bool Holds(IUnknown* identity) const { return target_ && identity_ == identity; }

  // Gives the sink's reference back; later calls answer RPC_E_DISCONNECTED.
  void Disconnect() {
    identity_ = nullptr;
    if (IDispatch* target = std::exchange(target_, nullptr)) target->Release();
  }

 private:
  ~RemoteProxy() {
    auto& live = LiveProxies();
    live.erase(std::find(live.begin(), live.end(), this));
    Disconnect();
  }

  ULONG refs_ = 1;
  IUnknown* identity_;  // the sink's IUnknown, only compared, never called
  IDispatch* target_;   // one counted reference while connected
};

}  // namespace

namespace platform {

IDispatch* MarshalSinkForRemote(IUnknown* sink) {
  if (!sink) return nullptr;
  IUnknown* identity = nullptr;
  if (FAILED(sink->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity))) || !identity) return nullptr;
  IDispatch* target = nullptr;
  HRESULT hr = sink->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&target));
  identity->Release();  // kept as a key only; the IDispatch reference keeps the object alive
  if (FAILED(hr) || !target) return nullptr;
  return new RemoteProxy(identity, target);
}

int LiveRemoteProxies() { return static_cast<int>(LiveProxies().size()); }

}  // namespace platform

HRESULT CoDisconnectObject(IUnknown* pUnk, DWORD) {
  if (!pUnk) return E_INVALIDARG;
  // Not QueryInterface: the object may be in its destructor. The caller passes the object's
  // IUnknown, as every sink handed to MarshalSinkForRemote is known by it.
  std::vector<RemoteProxy*> cut;
  for (RemoteProxy* proxy : LiveProxies())
    if (proxy->Holds(pUnk)) cut.push_back(proxy);
  // Each release may run the sink's code, which may make or end proxies: hold each proxy
  // across its own disconnection.
  for (RemoteProxy* proxy : cut) proxy->AddRef();
  for (RemoteProxy* proxy : cut) {
    proxy->Disconnect();
    proxy->Release();
  }
  return S_OK;
}
