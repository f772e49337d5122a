// The simulated browser's connection point: the shared ConnectionPoint with what a test
// scripts and reads back added on the simulator's side. A scripted refusal answers every
// Advise with CONNECT_E_ADVISELIMIT, and each Advise and Unadvise leaves one line in the
// browser's call list ("Advise -> 1", "Unadvise(1) -> 0x0").
#pragma once

#include <functional>
#include <string>

#include "platform/com_ptr.h"
#include "platform/connection_point.h"

namespace sim {

class SimConnectionPoint final : public platform::ConnectionPoint {
 public:
  // A new point for the event interface iid with one reference, owned by the caller.
  static platform::ComPtr<SimConnectionPoint> Create(const IID& iid);

  // Every later Advise is refused (or no longer).
  void SetRefuseAdvise(bool refuse) { refuseAdvise_ = refuse; }
  // Where the lines go; none once it is null.
  void SetTrace(std::function<void(const std::string&)> trace) { trace_ = std::move(trace); }

  HRESULT Advise(IUnknown* pUnkSink, DWORD* pdwCookie) override;
  HRESULT Unadvise(DWORD dwCookie) override;

 private:
  explicit SimConnectionPoint(const IID& iid) : ConnectionPoint(iid) {}
  void Trace(const std::string& line) const;

  bool refuseAdvise_ = false;
  std::function<void(const std::string&)> trace_;
};

}  // namespace sim
