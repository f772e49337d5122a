// What backends need of our COM beyond the program's calls: the class table behind
// CoCreateInstance, and the stand-in for the cross-process proxy through which a server
// (the started browser) calls back into the program's event sinks.
#pragma once

#include <functional>
#include <string>

#include "platform/com.h"

namespace platform {

using ClassFactory = std::function<HRESULT(REFIID riid, void** ppv)>;

// The backend fills the class table when it is installed.
void RegisterComClass(REFCLSID clsid, ClassFactory factory);
void ClearComClasses();

// A factory that fails says why, for GetCreateErrorDescriptionA.
void SetCreateErrorDescription(const std::string& reason);

// Wraps a client's sink as a server in another process would hold it: an IDispatch with a
// reference count of its own, holding one reference on the sink for as long as it is
// connected. CoDisconnectObject on the sink cuts every such proxy: the sink's reference is
// given back and later calls answer RPC_E_DISCONNECTED. Returns nullptr when the sink has no
// IDispatch.
IDispatch* MarshalSinkForRemote(IUnknown* sink);

// Number of proxies still alive (for leak checks in tests).
int LiveRemoteProxies();

// How many times the thread has entered the apartment without leaving it.
int ApartmentDepth();

}  // namespace platform
