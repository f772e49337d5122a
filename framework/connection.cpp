#include "framework/connection.h"

namespace {

// The source's connection point for iid, with one reference; nullptr when it has none.
IConnectionPoint* FindConnectionPoint(IUnknown* pUnkSrc, REFIID iid) {
  if (!pUnkSrc) return nullptr;
  IConnectionPointContainer* container = nullptr;
  if (FAILED(pUnkSrc->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container))) ||
      !container)
    return nullptr;
  IConnectionPoint* point = nullptr;
  HRESULT hr = container->FindConnectionPoint(iid, &point);
  container->Release();
  return SUCCEEDED(hr) ? point : nullptr;
}

}  // namespace

BOOL AfxConnectionAdvise(IUnknown* pUnkSrc, REFIID iid, IUnknown* pUnkSink, BOOL bRefCount, DWORD* pdwCookie) {
  if (!pUnkSink || !pdwCookie) return FALSE;
  IConnectionPoint* point = FindConnectionPoint(pUnkSrc, iid);
  if (!point) return FALSE;
  HRESULT hr = point->Advise(pUnkSink, pdwCookie);
  point->Release();
  if (FAILED(hr)) return FALSE;
  // Without bRefCount the connection must not keep the sink alive: give its reference back.
  if (!bRefCount) pUnkSink->Release();
  return TRUE;
}

BOOL AfxConnectionUnadvise(IUnknown* pUnkSrc, REFIID iid, IUnknown* pUnkSink, BOOL bRefCount, DWORD dwCookie) {
  if (!pUnkSink) return FALSE;
  IConnectionPoint* point = FindConnectionPoint(pUnkSrc, iid);
  if (!point) return FALSE;
  // Without bRefCount the Advise gave the connection's reference back; the Unadvise will
  // release one, so lend it first.
  if (!bRefCount) pUnkSink->AddRef();
  HRESULT hr = point->Unadvise(dwCookie);
  point->Release();
  if (FAILED(hr) && !bRefCount) pUnkSink->Release();
  return SUCCEEDED(hr) ? TRUE : FALSE;
}
