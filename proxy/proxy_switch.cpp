// The proxy switch: the user's four Internet Settings values are saved and the settings
// file's written in their place (apply), and later the saved ones written back (restore).
#include <cstring>
#include <vector>

#include "app/tarsel_dlg.h"
#include "proxy/proxy_values.h"
#include "proxy/registry_key_owner.h"
#include "proxy/saved_proxy_store.h"

namespace {

constexpr DWORD kTextBufferSize = 500;

// A text that did not fit the buffer, read again with a buffer of the size it needs (the size
// is asked again should it grow meanwhile). Empty when it has gone.
CString ReadLongText(HKEY hKey, LPCSTR name, DWORD size) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::vector<char> buffer(size + 1, 0);
    const LSTATUS result =
        RegQueryValueExA(hKey, name, nullptr, nullptr, reinterpret_cast<LPBYTE>(buffer.data()), &size);
    if (result == ERROR_SUCCESS) return CString(buffer.data(), strnlen(buffer.data(), buffer.size()));
    if (result != ERROR_MORE_DATA) break;
  }
  return CString();
}

}  // namespace

BOOL CTarselDlg::SetProxy(BOOL bApply) {
  CRegKeyOwner key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kInternetSettingsKey, 0, KEY_READ | KEY_WRITE, key.Receive()) != ERROR_SUCCESS) {
    return FALSE;
  }

  CString CTarselDlg::*const savedTexts[3] = {&CTarselDlg::m_strSavedProxyServer, &CTarselDlg::m_strSavedProxyOverride,
                                              &CTarselDlg::m_strSavedAutoConfigURL};

  if (bApply) {
    // Only the first apply of a run saves: after it the registry holds Tarsel's values, which
    // must never be taken for the user's.
    if (!m_bProxySaved) {
      char buffer[kTextBufferSize];
      for (int i = 0; i < 3; ++i) {
        std::memset(buffer, 0, sizeof buffer);
        DWORD dwType = 0;
        DWORD dwSize = kTextBufferSize;
        const LSTATUS result = RegQueryValueExA(key.Get(), kProxyTextValueNames[i], nullptr, &dwType,
                                                reinterpret_cast<LPBYTE>(buffer), &dwSize);
        this->*savedTexts[i] = result == ERROR_MORE_DATA ? ReadLongText(key.Get(), kProxyTextValueNames[i], dwSize)
                                                         : CString(buffer, strnlen(buffer, sizeof buffer));
      }
      DWORD dwType = 0;
      DWORD dwSize = sizeof m_dwSavedProxyEnable;
      RegQueryValueExA(key.Get(), kProxyEnableValueName, nullptr, &dwType,
                       reinterpret_cast<LPBYTE>(&m_dwSavedProxyEnable), &dwSize);

      // Kept in the registry too before anything changes, so a crash cannot lose them. When
      // another Tarsel has its values in place already, the user's own are in its record.
      if (auto record = ReadSavedProxy()) {
        for (int i = 0; i < 3; ++i) this->*savedTexts[i] = record->values.strTexts[i];
        m_dwSavedProxyEnable = record->values.dwProxyEnable;
        if (!record->IsOwnerRunning()) WriteSavedProxy(record->values);
      } else {
        WriteSavedProxy(ProxyValueSet{{m_strSavedProxyServer, m_strSavedProxyOverride, m_strSavedAutoConfigURL},
                                      m_dwSavedProxyEnable});
      }
      m_bProxySaved = true;
    }

    // Each value is read from the settings file just before its own write.
    for (LPCSTR name : kProxyTextValueNames) {
      const CString text = m_ini.GetString("Proxy", name, "");
      WriteProxyText(key.Get(), name, text);
    }
    WriteProxyNumber(key.Get(), kProxyEnableValueName,
                     static_cast<DWORD>(m_ini.GetInt("Proxy", kProxyEnableValueName, 1)));
    return TRUE;
  }

  // A restore that follows no apply has nothing of the user's to write back.
  if (!m_bProxySaved) return TRUE;
  const ProxyValueSet saved{{m_strSavedProxyServer, m_strSavedProxyOverride, m_strSavedAutoConfigURL},
                            m_dwSavedProxyEnable};
  // The record stays when a value could not be written back, for the next start to retry.
  if (WriteProxyValueSet(key.Get(), saved)) RemoveSavedProxyOfThisProcess();
  m_bProxySaved = false;
  return TRUE;
}
