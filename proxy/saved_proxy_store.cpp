#include "proxy/saved_proxy_store.h"

#include <cstring>
#include <vector>

#include "proxy/registry_key_owner.h"

namespace {

constexpr LPCSTR kOwnerProcessIdName = "OwnerProcessId";
constexpr LPCSTR kOwnerStartTimeName = "OwnerStartTime";

// The whole text of a value, whatever its length; empty when it is missing.
CString ReadWholeText(HKEY hKey, LPCSTR name) {
  DWORD size = 0;
  if (RegQueryValueExA(hKey, name, nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS) return CString();
  std::vector<char> buffer(size + 1, 0);
  if (RegQueryValueExA(hKey, name, nullptr, nullptr, reinterpret_cast<LPBYTE>(buffer.data()), &size) !=
      ERROR_SUCCESS) {
    return CString();
  }
  return CString(buffer.data(), strnlen(buffer.data(), buffer.size()));
}

std::optional<DWORD> ReadNumber(HKEY hKey, LPCSTR name) {
  BYTE data[4] = {};
  DWORD size = sizeof data;
  if (RegQueryValueExA(hKey, name, nullptr, nullptr, data, &size) != ERROR_SUCCESS || size != sizeof data) {
    return std::nullopt;
  }
  return static_cast<DWORD>(data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<DWORD>(data[3]) << 24));
}

std::optional<std::uint64_t> ReadStartTime(HKEY hKey) {
  BYTE data[8] = {};
  DWORD size = sizeof data;
  if (RegQueryValueExA(hKey, kOwnerStartTimeName, nullptr, nullptr, data, &size) != ERROR_SUCCESS ||
      size != sizeof data) {
    return std::nullopt;
  }
  std::uint64_t time = 0;
  for (int i = 7; i >= 0; --i) time = (time << 8) | data[i];
  return time;
}

LSTATUS WriteStartTime(HKEY hKey, std::uint64_t time) {
  BYTE data[8];
  for (int i = 0; i < 8; ++i) data[i] = static_cast<BYTE>(time >> (8 * i));
  return RegSetValueExA(hKey, kOwnerStartTimeName, 0, REG_BINARY, data, sizeof data);
}

}  // namespace

bool SavedProxyRecord::IsOwnedByThisProcess() const {
  return dwOwnerProcessId == GetCurrentProcessId() && ownerStartTime == GetCurrentProcessStartTime();
}

bool SavedProxyRecord::IsOwnerRunning() const {
  return IsOwnedByThisProcess() || IsProcessRunning(dwOwnerProcessId, ownerStartTime);
}

std::optional<SavedProxyRecord> ReadSavedProxy() {
  CRegKeyOwner key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kSavedProxyKey, 0, KEY_READ, key.Receive()) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  auto pid = ReadNumber(key.Get(), kOwnerProcessIdName);
  auto startTime = ReadStartTime(key.Get());
  if (!pid || !startTime) return std::nullopt;

  SavedProxyRecord record;
  record.dwOwnerProcessId = *pid;
  record.ownerStartTime = *startTime;
  for (int i = 0; i < 3; ++i) record.values.strTexts[i] = ReadWholeText(key.Get(), kProxyTextValueNames[i]);
  record.values.dwProxyEnable = ReadNumber(key.Get(), kProxyEnableValueName).value_or(0);
  return record;
}

BOOL WriteSavedProxy(const ProxyValueSet& values) {
  CRegKeyOwner key;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, kSavedProxyKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE,
                      nullptr, key.Receive(), nullptr) != ERROR_SUCCESS) {
    return FALSE;
  }
  BOOL bWritten = WriteProxyValueSet(key.Get(), values);
  // The owner last: until it stands, the record reads as none.
  if (WriteProxyNumber(key.Get(), kOwnerProcessIdName, GetCurrentProcessId()) != ERROR_SUCCESS) bWritten = FALSE;
  if (WriteStartTime(key.Get(), GetCurrentProcessStartTime()) != ERROR_SUCCESS) bWritten = FALSE;
  return bWritten;
}

BOOL RemoveSavedProxyOfThisProcess() {
  auto record = ReadSavedProxy();
  if (!record || !record->IsOwnedByThisProcess()) return FALSE;
  return RegDeleteKeyA(HKEY_CURRENT_USER, kSavedProxyKey) == ERROR_SUCCESS;
}

void RecoverSavedProxy() {
  // The record's key stays open throughout, so that (where the registry is shared between
  // processes) no other Tarsel sees the values half written back.
  CRegKeyOwner recordKey;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kSavedProxyKey, 0, KEY_READ | KEY_WRITE, recordKey.Receive()) !=
      ERROR_SUCCESS) {
    return;
  }
  auto record = ReadSavedProxy();
  if (!record) {
    // Cut short before its owner was written: the values were never changed.
    RegDeleteKeyA(HKEY_CURRENT_USER, kSavedProxyKey);
    return;
  }
  if (record->IsOwnerRunning()) return;

  CRegKeyOwner settingsKey;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kInternetSettingsKey, 0, KEY_READ | KEY_WRITE, settingsKey.Receive()) !=
      ERROR_SUCCESS) {
    return;
  }
  // Kept when a value could not be written back, so a later start tries again.
  if (WriteProxyValueSet(settingsKey.Get(), record->values)) RegDeleteKeyA(HKEY_CURRENT_USER, kSavedProxyKey);
}
