#include "proxy/proxy_values.h"

LSTATUS WriteProxyText(HKEY hKey, LPCSTR name, LPCSTR text) {
  return RegSetValueExA(hKey, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                        static_cast<DWORD>(lstrlenA(text) + 1));
}

LSTATUS WriteProxyNumber(HKEY hKey, LPCSTR name, DWORD number) {
  const BYTE data[4] = {static_cast<BYTE>(number), static_cast<BYTE>(number >> 8), static_cast<BYTE>(number >> 16),
                        static_cast<BYTE>(number >> 24)};
  return RegSetValueExA(hKey, name, 0, REG_DWORD, data, sizeof data);
}

BOOL WriteProxyValueSet(HKEY hKey, const ProxyValueSet& values) {
  BOOL bAllWritten = TRUE;
  for (int i = 0; i < 3; ++i) {
    if (WriteProxyText(hKey, kProxyTextValueNames[i], values.strTexts[i]) != ERROR_SUCCESS) bAllWritten = FALSE;
  }
  if (WriteProxyNumber(hKey, kProxyEnableValueName, values.dwProxyEnable) != ERROR_SUCCESS) bAllWritten = FALSE;
  return bAllWritten;
}
