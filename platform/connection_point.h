// ConnectionPoint: the connection point of a server's event interface (the started browser's
// DWebBrowserEvents2), shared by the simulated and the Linux browser. Each Advise holds the
// client's sink as a server in another process would: through a remote proxy
// (MarshalSinkForRemote), so that CoDisconnectObject on the sink cuts the server off.
#pragma once

#include <vector>

#include "platform/com.h"
#include "platform/com_ptr.h"

namespace platform {

class ConnectionPoint : public IConnectionPoint {
 public:
  // A new connection point with one reference, owned by the caller.
  static ComPtr<ConnectionPoint> Create(const IID& iid);

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetConnectionInterface(IID* pIID) override;
  HRESULT Advise(IUnknown* pUnkSink, DWORD* pdwCookie) override;
  HRESULT Unadvise(DWORD dwCookie) override;

  // Invokes the event on every sink connected when the firing starts, in the order of their
  // connection, skipping those unadvised meanwhile. Returns each invoked sink's answer
  // (RPC_E_DISCONNECTED from one that its owner has cut off).
  std::vector<HRESULT> Fire(DISPID dispid);
  // The connected sinks as the server holds them, for a server that delivers calls already on
  // their way regardless of later Unadvise calls.
  std::vector<ComPtr<IDispatch>> Sinks() const;
  int ConnectionCount() const { return static_cast<int>(connections_.size()); }

  static int LiveConnectionPoints();

 protected:
  explicit ConnectionPoint(const IID& iid);
  virtual ~ConnectionPoint();

 private:
  struct Connection {
    DWORD cookie;
    ComPtr<IDispatch> proxy;
  };

  ULONG refs_ = 1;
  IID iid_;
  DWORD nextCookie_ = 1;
  std::vector<Connection> connections_;
};

}  // namespace platform
