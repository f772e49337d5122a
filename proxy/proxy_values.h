// The user's Internet proxy configuration in the registry: the Internet Settings key and its
// four values, in the order of every read and every write, and how they are written.
#pragma once

#include <vector>

#include "framework/cstring.h"
#include "platform/api.h"

inline constexpr LPCSTR kInternetSettingsKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// The three text values, then the number. The settings file's "Proxy" keys have the same names.
inline constexpr LPCSTR kProxyTextValueNames[] = {"ProxyServer", "ProxyOverride", "AutoConfigURL"};
inline constexpr LPCSTR kProxyEnableValueName = "ProxyEnable";
// All four in table order.
inline constexpr LPCSTR kProxyValueNames[] = {kProxyTextValueNames[0], kProxyTextValueNames[1], kProxyTextValueNames[2],
                                              kProxyEnableValueName};

// One of the user's values, whole: its own type and every byte of it, so that a value of
// another type or width (an expandable string, a number kept as text, a text with a NUL inside,
// an 8-byte number) comes back exactly as the user had it.
struct ProxyValue {
  DWORD dwType = REG_NONE;
  std::vector<BYTE> data;

  bool operator==(const ProxyValue&) const = default;

  // A text as REG_SZ writes it: its bytes and one NUL.
  static ProxyValue Text(const CString& text);
  // A number as REG_DWORD writes it: 4 bytes, lowest byte first.
  static ProxyValue Number(DWORD number);
  // The bytes before the first NUL, whatever the type (for tests and messages).
  CString AsText() const;
};

// The saved set: the user's ProxyServer, ProxyOverride, AutoConfigURL and ProxyEnable, in
// table order.
struct ProxyValueSet {
  ProxyValue values[4];

  bool operator==(const ProxyValueSet&) const = default;
};

// A text as REG_SZ: its bytes and one NUL, so an empty text is a single NUL byte.
LSTATUS WriteProxyText(HKEY hKey, LPCSTR name, LPCSTR text);
// A number as REG_DWORD: 4 bytes, lowest byte first.
LSTATUS WriteProxyNumber(HKEY hKey, LPCSTR name, DWORD number);
// A saved value as it was: its type, its bytes and their count.
LSTATUS WriteProxyValue(HKEY hKey, LPCSTR name, const ProxyValue& value);
// Reads a value whole. The first read offers `offered` bytes; a value that does not fit is
// read again with the size it needs (asked again should it grow meanwhile).
LSTATUS ReadProxyValue(HKEY hKey, LPCSTR name, DWORD offered, ProxyValue& value);
// The four writes in table order; a failed write does not stop the ones after it. The names of
// the values that could not be written go to failed (when given); TRUE when every write
// succeeded.
BOOL WriteProxyValueSet(HKEY hKey, const ProxyValueSet& values, std::vector<CString>* failed = nullptr);
