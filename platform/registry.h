// The registry behind the Reg* functions of api.h. MemoryRegistry holds keys and values the
// way the platform does (typed values, case-insensitive names, handles); backends wrap it:
// the simulated machine logs calls and fails on demand, the Linux desktop keeps it in a file.
#pragma once

#include <string>

#include "platform/types.h"

namespace platform {

// The key below HKEY_CURRENT_USER that holds the four proxy values, as the backends name it.
inline constexpr char kInternetSettingsPath[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
// Its three text values and its number.
inline constexpr char kProxyServerName[] = "ProxyServer";
inline constexpr char kProxyOverrideName[] = "ProxyOverride";
inline constexpr char kAutoConfigUrlName[] = "AutoConfigURL";
inline constexpr char kProxyEnableName[] = "ProxyEnable";

// A REG_DWORD's number from its four bytes, lowest first, whatever the machine's own order.
inline DWORD DwordFromBytes(const BYTE* bytes) {
  return static_cast<DWORD>(bytes[0]) | (static_cast<DWORD>(bytes[1]) << 8) | (static_cast<DWORD>(bytes[2]) << 16) |
         (static_cast<DWORD>(bytes[3]) << 24);
}

class Registry {
 public:
  virtual ~Registry() = default;
  // create: make the key (and the keys above it) when absent, as RegCreateKeyExA does.
  virtual LSTATUS OpenKey(HKEY root, const std::string& subKey, REGSAM access, bool create, HKEY* result) = 0;
  // Fills data and size as RegQueryValueExA does: a value that does not fit gives
  // ERROR_MORE_DATA and the size needed; a missing value leaves the buffer alone.
  virtual LSTATUS QueryValue(HKEY key, const std::string& name, DWORD* type, BYTE* data, DWORD* size) = 0;
  virtual LSTATUS SetValue(HKEY key, const std::string& name, DWORD type, const BYTE* data, DWORD size) = 0;
  virtual LSTATUS DeleteValue(HKEY key, const std::string& name) = 0;
  virtual LSTATUS DeleteKey(HKEY key, const std::string& subKey) = 0;
  // Writes what has changed so far to lasting storage now, rather than when the last key
  // closes (RegFlushKey).
  virtual LSTATUS FlushKey(HKEY key) = 0;
  // Why the last closing that failed failed, in words for the user ("ProxyServer \"https://p\"
  // does not parse: ..."); empty when there is no more to say than its status.
  virtual std::string LastFailure() const { return std::string(); }
  // How many subkeys and values the key holds (RegQueryInfoKeyA).
  virtual LSTATUS QueryKeyCounts(HKEY key, DWORD* subKeys, DWORD* values) = 0;
  virtual LSTATUS CloseKey(HKEY key) = 0;
};

}  // namespace platform
