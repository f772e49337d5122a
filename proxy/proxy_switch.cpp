// The proxy switch: the user's four Internet Settings values are saved and the settings
// file's written in their place (apply), and later the saved ones written back (restore).
#include "app/tarsel_dlg.h"
#include "proxy/proxy_values.h"
#include "proxy/registry_key_owner.h"
#include "proxy/saved_proxy_store.h"
#include "res/resource.h"

namespace {

constexpr DWORD kTextBufferSize = 500;
constexpr DWORD kNumberSize = 4;

// The second insert says why, where the registry knows more than that the write failed.
void Say(UINT nIDS, LPCSTR insert, const std::string& why = std::string()) {
  CString text;
  const CString because = why.empty() ? CString() : CString(" (") + why.c_str() + ")";
  AfxFormatString2(text, nIDS, insert, because);
  AfxMessageBox(text, MB_OK);
}

CString Listed(const std::vector<CString>& names) {
  CString list;
  for (const auto& name : names) list += (list.empty() ? "" : ", ") + name;
  return list;
}

// The user's four values, whole, as they stand in the open key. A value that is not there
// saves what the restore then writes in its place: an empty text, or the number 0. nullopt
// when a value is there but cannot be read: it could not be kept.
std::optional<ProxyValueSet> ReadUserValues(HKEY hKey) {
  ProxyValueSet user;
  for (int i = 0; i < 4; ++i) {
    const bool number = i == 3;
    const LSTATUS result =
        ReadProxyValue(hKey, kProxyValueNames[i], number ? kNumberSize : kTextBufferSize, user.values[i]);
    if (result == ERROR_FILE_NOT_FOUND) {
      user.values[i] = number ? ProxyValue::Number(0) : ProxyValue::Text("");
    } else if (result != ERROR_SUCCESS) {
      return std::nullopt;
    }
  }
  return user;
}

// The user's own values, kept in the registry before anything changes so that a crash cannot
// lose them. When another Tarsel has its values in place already, the user's own are in its
// record. nullopt when they could not be kept.
std::optional<ProxyValueSet> KeepUserValues(const ProxyValueSet& found) {
  const SavedProxyRead read = ReadSavedProxy();
  if (read.state == SavedProxyRead::Complete) {
    if (read.record.IsOwnerRunning()) return read.record.values;
    // Its owner has gone: the record becomes this Tarsel's.
    if (!WriteSavedProxy(read.record.values)) return std::nullopt;
    return read.record.values;
  }
  if (!WriteSavedProxy(found)) return std::nullopt;
  return found;
}

}  // namespace

BOOL CTarselDlg::SetProxy(BOOL bApply) {
  CRegKeyOwner key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kInternetSettingsKey, 0, KEY_READ | KEY_WRITE, key.Receive()) != ERROR_SUCCESS) {
    if (!bApply && m_bProxySaved) Say(IDS_PROXY_KEY_NOT_RESTORED, kInternetSettingsKey);
    return FALSE;
  }

  if (bApply) {
    // Only the first apply of a run saves: after it the registry holds Tarsel's values, which
    // must never be taken for the user's.
    const bool bSavesNow = !m_bProxySaved;
    if (bSavesNow) {
      const std::optional<ProxyValueSet> found = ReadUserValues(key.Get());
      std::optional<ProxyValueSet> kept = found ? KeepUserValues(*found) : std::nullopt;
      if (!kept) {
        // Nothing changes unless the user's values are safe.
        key.Close();
        Say(IDS_PROXY_NOT_SWITCHED, found ? kSavedProxyKey : kInternetSettingsKey);
        return FALSE;
      }
      m_savedProxy = *kept;
      m_bProxySaved = true;
    }

    // Each value is read from the settings file just before its own write.
    for (LPCSTR name : kProxyTextValueNames) {
      const CString text = m_ini.GetString("Proxy", name, "");
      WriteProxyText(key.Get(), name, text);
    }
    WriteProxyNumber(key.Get(), kProxyEnableValueName,
                     static_cast<DWORD>(m_ini.GetInt("Proxy", kProxyEnableValueName, 1)));
    // Where the registry writes its changes when the last key closes, a failure here means
    // that none of them stands: neither Tarsel's values nor the record.
    if (key.Close() != ERROR_SUCCESS) {
      const std::string why = GetRegistryFailureText();
      // Nothing was switched, so nothing is left to put back later either.
      if (bSavesNow) {
        m_bProxySaved = false;
        RemoveSavedProxyOfThisProcess();
      }
      Say(IDS_PROXY_NOT_SWITCHED, kInternetSettingsKey, why);
      return FALSE;
    }
    return TRUE;
  }

  // A restore that follows no apply has nothing of the user's to write back.
  if (!m_bProxySaved) return TRUE;
  m_bProxySaved = false;
  std::vector<CString> failed;
  WriteProxyValueSet(key.Get(), m_savedProxy, &failed);
  // Where the registry writes its changes when the key closes, a failed closing means none of
  // the values is back.
  std::string why;
  if (key.Close() != ERROR_SUCCESS && failed.empty()) {
    failed.assign(std::begin(kProxyValueNames), std::end(kProxyValueNames));
    why = GetRegistryFailureText();
  }
  if (!failed.empty()) {
    // The record stays for the next start.
    Say(IDS_PROXY_VALUES_NOT_RESTORED, Listed(failed), why);
    return FALSE;
  }
  // Only once the values stand again.
  RemoveSavedProxyOfThisProcess();
  return TRUE;
}
