/*
 * Puts scripted refusal and tracing around the shared connection point's Advise and Unadvise,
 * while keeping the sinks and giving out cookies stays with the base class.
 */
#include "platform/sim/sim_connection_point.h"

#include <cstdio>

namespace sim {

namespace {
// The cast to unsigned prints a failure code as its eight hex digits, and S_OK as 0x0.
std::string Hex(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(hr));
  return text;
}
}  // namespace

platform::ComPtr<SimConnectionPoint> SimConnectionPoint::Create(const IID& iid) {
  return platform::ComPtr<SimConnectionPoint>::Adopt(new SimConnectionPoint(iid));
}

HRESULT SimConnectionPoint::Advise(IUnknown* pUnkSink, DWORD* pdwCookie) {
  // Calls that name no sink or no cookie are the shared point's to answer, untraced.
  if (!pdwCookie || !pUnkSink) return ConnectionPoint::Advise(pUnkSink, pdwCookie);
  // Refused before the base class sees the sink, so nothing gets connected and the caller's cookie
  // reads 0.
  if (refuseAdvise_) {
    *pdwCookie = 0;
    Trace("Advise -> " + Hex(CONNECT_E_ADVISELIMIT));
    return CONNECT_E_ADVISELIMIT;
  }
  const HRESULT hr = ConnectionPoint::Advise(pUnkSink, pdwCookie);
  // The cookie is shown only after a success; a failure shows its code instead.
  Trace("Advise -> " + (SUCCEEDED(hr) ? std::to_string(*pdwCookie) : Hex(hr)));
  return hr;
}

HRESULT SimConnectionPoint::Unadvise(DWORD dwCookie) {
  const HRESULT hr = ConnectionPoint::Unadvise(dwCookie);
  Trace("Unadvise(" + std::to_string(dwCookie) + ") -> " + Hex(hr));
  return hr;
}

void SimConnectionPoint::Trace(const std::string& line) const {
  if (trace_) trace_(line);
}

}  // namespace sim
