// The user's Internet proxy configuration in the registry: the Internet Settings key and its
// four values, in the order of every read and every write, and how they are written.
#pragma once

#include "framework/cstring.h"
#include "platform/api.h"

inline constexpr LPCSTR kInternetSettingsKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// The three text values, then the number. The settings file's "Proxy" keys have the same names.
inline constexpr LPCSTR kProxyTextValueNames[] = {"ProxyServer", "ProxyOverride", "AutoConfigURL"};
inline constexpr LPCSTR kProxyEnableValueName = "ProxyEnable";

// The value set as saved: the three texts in table order, and the number.
struct ProxyValueSet {
  CString strTexts[3];
  DWORD dwProxyEnable = 0;
};

// A text as REG_SZ: its bytes and one NUL, so an empty text is a single NUL byte.
LSTATUS WriteProxyText(HKEY hKey, LPCSTR name, LPCSTR text);
// A number as REG_DWORD: 4 bytes, lowest byte first.
LSTATUS WriteProxyNumber(HKEY hKey, LPCSTR name, DWORD number);
// The four writes in table order; a failed write does not stop the ones after it. TRUE when
// every write succeeded.
BOOL WriteProxyValueSet(HKEY hKey, const ProxyValueSet& values);
