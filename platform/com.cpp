// Our small COM: the identifiers, the apartment count and the class table behind
// CoCreateInstance. The cross-process proxies are in remote_proxy.cpp.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/com.h"
#include "platform/com_runtime.h"

const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IConnectionPointContainer = {0xB196B284, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
const IID IID_IConnectionPoint = {0xB196B286, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
const IID IID_IWebBrowser2 = {0xD30C1661, 0xCDAF, 0x11D0, {0x8A, 0x3E, 0x00, 0xC0, 0x4F, 0xC9, 0xE2, 0x6E}};
const IID DIID_DWebBrowserEvents2 = {0x34A715A0, 0x6587, 0x11D0, {0x92, 0x4A, 0x00, 0x20, 0xAF, 0xC7, 0xAC, 0x4D}};
const CLSID CLSID_InternetExplorer = {0x0002DF01, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

namespace {

constexpr HRESULT CO_E_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0u);
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);

// One thread uses COM, so plain globals suffice.
int g_apartmentDepth = 0;
std::string g_createError;

std::vector<std::pair<CLSID, platform::ClassFactory>>& ClassTable() {
  static std::vector<std::pair<CLSID, platform::ClassFactory>> table;
  return table;
}

}  // namespace

HRESULT CoInitialize(void*) {
  // S_FALSE tells a caller that the thread was already in the apartment; each call still
  // needs its CoUninitialize.
  return g_apartmentDepth++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize() {
  if (g_apartmentDepth > 0) --g_apartmentDepth;
}

HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (g_apartmentDepth == 0) return CO_E_NOTINITIALIZED;
  if (pUnkOuter) return CLASS_E_NOAGGREGATION;
  if ((dwClsContext & CLSCTX_SERVER) == 0) return REGDB_E_CLASSNOTREG;
  g_createError.clear();
  for (const auto& [clsid, factory] : ClassTable()) {
    if (clsid != rclsid) continue;
    // A copy: the factory may change the table while it runs.
    platform::ClassFactory make = factory;
    HRESULT hr = make(riid, ppv);
    if (FAILED(hr)) *ppv = nullptr;
    return hr;
  }
  return REGDB_E_CLASSNOTREG;
}

DWORD GetCreateErrorDescriptionA(LPSTR buffer, DWORD size) {
  if (buffer != nullptr && size > 0) {
    const std::size_t copied = std::min<std::size_t>(g_createError.size(), size - 1);
    g_createError.copy(buffer, copied);
    buffer[copied] = '\0';
  }
  return static_cast<DWORD>(g_createError.size());
}

namespace platform {

void SetCreateErrorDescription(const std::string& reason) { g_createError = reason; }

void RegisterComClass(REFCLSID clsid, ClassFactory factory) {
  for (auto& entry : ClassTable()) {
    if (entry.first == clsid) {
      entry.second = std::move(factory);
      return;
    }
  }
  ClassTable().emplace_back(clsid, std::move(factory));
}

void ClearComClasses() { ClassTable().clear(); }

int ApartmentDepth() { return g_apartmentDepth; }

}  // namespace platform
