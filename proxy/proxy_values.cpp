/*
 * Turns proxy values into registry bytes and back. Settings file values go out through the text
 * and number writers, while a saved set keeps each value's type and bytes from ReadProxyValue to
 * WriteProxyValueSet.
 */
#include "proxy/proxy_values.h"

#include <algorithm>

ProxyValue ProxyValue::Text(const CString& text) {
  ProxyValue value{REG_SZ, std::vector<BYTE>(text.begin(), text.end())};
  value.data.push_back(0);
  return value;
}

ProxyValue ProxyValue::Number(DWORD number) {
  // The shifts fix the byte order whatever the machine: 1 becomes 01 00 00 00.
  return ProxyValue{REG_DWORD,
                    {static_cast<BYTE>(number), static_cast<BYTE>(number >> 8), static_cast<BYTE>(number >> 16),
                     static_cast<BYTE>(number >> 24)}};
}

CString ProxyValue::AsText() const {
  // Without a NUL, find returns the end and all bytes are taken.
  auto end = std::find(data.begin(), data.end(), BYTE{0});
  return CString(data.begin(), end);
}

LSTATUS WriteProxyText(HKEY hKey, LPCSTR name, LPCSTR text) {
  return RegSetValueExA(hKey, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                        static_cast<DWORD>(lstrlenA(text) + 1));
}

LSTATUS WriteProxyNumber(HKEY hKey, LPCSTR name, DWORD number) {
  const ProxyValue value = ProxyValue::Number(number);
  return RegSetValueExA(hKey, name, 0, REG_DWORD, value.data.data(), static_cast<DWORD>(value.data.size()));
}

LSTATUS WriteProxyValue(HKEY hKey, LPCSTR name, const ProxyValue& value) {
  // An empty vector's data() may be null, so a real address goes with the count 0.
  static const BYTE kNoBytes = 0;
  return RegSetValueExA(hKey, name, 0, value.dwType, value.data.empty() ? &kNoBytes : value.data.data(),
                        static_cast<DWORD>(value.data.size()));
}

// On failure, value is left untouched.
LSTATUS ReadProxyValue(HKEY hKey, LPCSTR name, DWORD offered, ProxyValue& value) {
  std::vector<BYTE> buffer(offered, 0);
  DWORD type = 0;
  DWORD size = offered;
  LSTATUS result = RegQueryValueExA(hKey, name, nullptr, &type, buffer.data(), &size);
  for (int attempt = 0; result == ERROR_MORE_DATA && attempt < 3; ++attempt) {
    // With 500 offered and 700 stored, size comes back as 700 and the buffer grows to that. After
    // three retries ERROR_MORE_DATA goes to the caller.
    buffer.assign(size, 0);
    result = RegQueryValueExA(hKey, name, nullptr, &type, buffer.data(), &size);
  }
  if (result != ERROR_SUCCESS) return result;
  buffer.resize(std::min<std::size_t>(size, buffer.size()));
  value = ProxyValue{type, std::move(buffer)};
  return ERROR_SUCCESS;
}

BOOL WriteProxyValueSet(HKEY hKey, const ProxyValueSet& values, std::vector<CString>* failed) {
  BOOL bAllWritten = TRUE;
  for (int i = 0; i < 4; ++i) {
    if (WriteProxyValue(hKey, kProxyValueNames[i], values.values[i]) != ERROR_SUCCESS) {
      bAllWritten = FALSE;
      if (failed != nullptr) failed->push_back(kProxyValueNames[i]);
    }
  }
  return bAllWritten;
}
