// Connecting an event sink to a source's connection point.
#pragma once

#include "platform/com.h"

// With bRefCount TRUE the reference that the connection takes on the sink stays with it.
BOOL AfxConnectionAdvise(IUnknown* pUnkSrc, REFIID iid, IUnknown* pUnkSink, BOOL bRefCount, DWORD* pdwCookie);
BOOL AfxConnectionUnadvise(IUnknown* pUnkSrc, REFIID iid, IUnknown* pUnkSink, BOOL bRefCount, DWORD dwCookie);
