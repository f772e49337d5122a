#include "platform/connection_point.h"

#include "platform/com_runtime.h"

namespace platform {

namespace {
int g_liveConnectionPoints = 0;
}  // namespace

ComPtr<ConnectionPoint> ConnectionPoint::Create(const IID& iid) {
  return ComPtr<ConnectionPoint>::Adopt(new ConnectionPoint(iid));
}

ConnectionPoint::ConnectionPoint(const IID& iid) : iid_(iid) { ++g_liveConnectionPoints; }

ConnectionPoint::~ConnectionPoint() { --g_liveConnectionPoints; }

int ConnectionPoint::LiveConnectionPoints() { return g_liveConnectionPoints; }

HRESULT ConnectionPoint::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IConnectionPoint) {
    *ppv = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG ConnectionPoint::AddRef() { return ++refs_; }

ULONG ConnectionPoint::Release() {
  ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

HRESULT ConnectionPoint::GetConnectionInterface(IID* pIID) {
  if (!pIID) return E_POINTER;
  *pIID = iid_;
  return S_OK;
}

HRESULT ConnectionPoint::Advise(IUnknown* pUnkSink, DWORD* pdwCookie) {
  if (!pdwCookie) return E_POINTER;
  *pdwCookie = 0;
  if (!pUnkSink) return E_POINTER;
  auto proxy = ComPtr<IDispatch>::Adopt(MarshalSinkForRemote(pUnkSink));
  if (!proxy) {
    // The sink cannot take the events: it has no IDispatch.
    return CONNECT_E_CANNOTCONNECT;
  }
  DWORD cookie = nextCookie_++;
  connections_.push_back({cookie, std::move(proxy)});
  *pdwCookie = cookie;
  return S_OK;
}

HRESULT ConnectionPoint::Unadvise(DWORD dwCookie) {
  for (auto it = connections_.begin(); it != connections_.end(); ++it) {
    if (it->cookie != dwCookie) continue;
    // Taken out of the list before its release, which may call back into this object.
    ComPtr<IDispatch> proxy = std::move(it->proxy);
    connections_.erase(it);
    proxy.Reset();
    return S_OK;
  }
  return CONNECT_E_NOCONNECTION;
}

std::vector<HRESULT> ConnectionPoint::Fire(DISPID dispid) {
  // A sink's handler may unadvise any sink, or let go of the last reference on this object:
  // the firing holds this object and works on a copy of the list.
  ComPtr<ConnectionPoint> self(this);
  std::vector<Connection> snapshot = connections_;
  std::vector<HRESULT> results;
  for (const Connection& connection : snapshot) {
    bool stillConnected = false;
    for (const Connection& c : connections_) stillConnected |= (c.cookie == connection.cookie);
    if (!stillConnected) continue;
    DISPPARAMS noArguments{};
    results.push_back(connection.proxy->Invoke(dispid, DISPATCH_METHOD, &noArguments, nullptr));
  }
  return results;
}

std::vector<ComPtr<IDispatch>> ConnectionPoint::Sinks() const {
  std::vector<ComPtr<IDispatch>> sinks;
  for (const Connection& c : connections_) sinks.push_back(c.proxy);
  return sinks;
}

}  // namespace platform
