// ConnectionPoint: the connection point of a server's event interface (the started browser's
// DWebBrowserEvents2), shared by the simulated and the Linux browser. Each Advise holds the
// client's sink as a server in another process would: through a remote proxy
// (MarshalSinkForRemote), so that CoDisconnectObject on the sink cuts the server off.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/com.h"
#include "platform/com_ptr.h"

namespace platform {

class ConnectionPoint final : public IConnectionPoint {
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

  // Advise beyond this many connections answers CONNECT_E_ADVISELIMIT (0: every Advise fails).
  void SetAdviseLimit(int limit) { adviseLimit_ = limit; }
  // One line per Advise and Unadvise ("Advise -> 1", "Unadvise(1) -> 0x0").
  void SetTrace(std::function<void(const std::string&)> trace) { trace_ = std::move(trace); }

  static int LiveConnectionPoints();

 private:
  explicit ConnectionPoint(const IID& iid);
  ~ConnectionPoint();

  struct Connection {
    DWORD cookie;
    ComPtr<IDispatch> proxy;
  };

  void Trace(const std::string& line) const;

  ULONG refs_ = 1;
  IID iid_;
  DWORD nextCookie_ = 1;
  int adviseLimit_ = -1;  // -1: no limit
  std::vector<Connection> connections_;
  std::function<void(const std::string&)> trace_;
};

}  // namespace platform
