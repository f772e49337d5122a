#include "proxy/saved_proxy_store.h"

#include "proxy/registry_key_owner.h"

namespace {

constexpr LPCSTR kOwnerProcessIdName = "OwnerProcessId";
constexpr LPCSTR kOwnerStartTimeName = "OwnerStartTime";
constexpr LPCSTR kOwnerBootIdName = "OwnerBootId";
// No value of a record is this long; a larger one is not a record's.
constexpr DWORD kFirstReadSize = 512;

std::optional<ProxyValue> ReadValue(HKEY hKey, LPCSTR name) {
  ProxyValue value;
  if (ReadProxyValue(hKey, name, kFirstReadSize, value) != ERROR_SUCCESS) return std::nullopt;
  return value;
}

std::optional<DWORD> ReadNumber(HKEY hKey, LPCSTR name) {
  auto value = ReadValue(hKey, name);
  if (!value || value->dwType != REG_DWORD || value->data.size() != 4) return std::nullopt;
  const auto& d = value->data;
  return static_cast<DWORD>(d[0] | (d[1] << 8) | (d[2] << 16) | (static_cast<DWORD>(d[3]) << 24));
}

std::optional<std::uint64_t> ReadStartTime(HKEY hKey) {
  auto value = ReadValue(hKey, kOwnerStartTimeName);
  if (!value || value->dwType != REG_BINARY || value->data.size() != 8) return std::nullopt;
  std::uint64_t time = 0;
  for (int i = 7; i >= 0; --i) time = (time << 8) | value->data[i];
  return time;
}

std::optional<std::string> ReadBootId(HKEY hKey) {
  auto value = ReadValue(hKey, kOwnerBootIdName);
  if (!value || value->dwType != REG_SZ) return std::nullopt;
  return std::string(value->AsText());
}

LSTATUS WriteStartTime(HKEY hKey, std::uint64_t time) {
  BYTE data[8];
  for (int i = 0; i < 8; ++i) data[i] = static_cast<BYTE>(time >> (8 * i));
  return RegSetValueExA(hKey, kOwnerStartTimeName, 0, REG_BINARY, data, sizeof data);
}

// Tarsel's own key goes when nothing is left in it.
void RemoveTarselKeyWhenEmpty() {
  CRegKeyOwner key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kTarselKey, 0, KEY_READ, key.Receive()) != ERROR_SUCCESS) return;
  DWORD subKeys = 0, values = 0;
  const bool empty = RegQueryInfoKeyA(key.Get(), nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values,
                                      nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
                     subKeys == 0 && values == 0;
  key.Close();
  if (empty) RegDeleteKeyA(HKEY_CURRENT_USER, kTarselKey);
}

// Removes the record and then Tarsel's key when it is left empty.
BOOL RemoveRecord() {
  if (RegDeleteKeyA(HKEY_CURRENT_USER, kSavedProxyKey) != ERROR_SUCCESS) return FALSE;
  RemoveTarselKeyWhenEmpty();
  return TRUE;
}

}  // namespace

bool SavedProxyRecord::IsOwnedByThisProcess() const {
  return dwOwnerProcessId == GetCurrentProcessId() && ownerStartTime == GetCurrentProcessStartTime() &&
         ownerBootId == GetCurrentBootId();
}

bool SavedProxyRecord::IsOwnerRunning() const {
  return IsOwnedByThisProcess() || IsProcessRunning(dwOwnerProcessId, ownerStartTime, ownerBootId);
}

SavedProxyRead ReadSavedProxy() {
  SavedProxyRead read;
  CRegKeyOwner key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kSavedProxyKey, 0, KEY_READ, key.Receive()) != ERROR_SUCCESS) return read;
  auto pid = ReadNumber(key.Get(), kOwnerProcessIdName);
  auto startTime = ReadStartTime(key.Get());
  auto bootId = ReadBootId(key.Get());
  if (!pid || !startTime || !bootId) return read;

  read.record.dwOwnerProcessId = *pid;
  read.record.ownerStartTime = *startTime;
  read.record.ownerBootId = *bootId;
  read.state = SavedProxyRead::Complete;
  for (int i = 0; i < 4; ++i) {
    auto value = ReadValue(key.Get(), kProxyValueNames[i]);
    if (!value) {
      read.state = SavedProxyRead::Damaged;
      continue;
    }
    read.record.values.values[i] = std::move(*value);
  }
  return read;
}

BOOL WriteSavedProxy(const ProxyValueSet& values) {
  // The watch comes first: from the record's first byte on, a Tarsel that dies has its values
  // put back.
  if (!ArmCrashRecovery()) return FALSE;
  BOOL bWritten = TRUE;
  {
    CRegKeyOwner key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, kSavedProxyKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_READ | KEY_WRITE, nullptr, key.Receive(), nullptr) != ERROR_SUCCESS) {
      return FALSE;
    }
    if (!WriteProxyValueSet(key.Get(), values)) bWritten = FALSE;
    // The owner last: until it stands, the record reads as none. It is not written at all after
    // a value that failed, so a record with a value missing is never marked as complete.
    if (bWritten) {
      if (WriteProxyNumber(key.Get(), kOwnerProcessIdName, GetCurrentProcessId()) != ERROR_SUCCESS ||
          WriteStartTime(key.Get(), GetCurrentProcessStartTime()) != ERROR_SUCCESS ||
          WriteProxyText(key.Get(), kOwnerBootIdName, GetCurrentBootId().c_str()) != ERROR_SUCCESS) {
        bWritten = FALSE;
      }
    }
    // On lasting storage before anything is switched, also where the registry would write it
    // only when its last key closes.
    if (bWritten && RegFlushKey(key.Get()) != ERROR_SUCCESS) bWritten = FALSE;
    if (key.Close() != ERROR_SUCCESS) bWritten = FALSE;
  }
  if (bWritten) {
    // Counted only when it reads back as written.
    const SavedProxyRead read = ReadSavedProxy();
    if (read.state == SavedProxyRead::Complete && read.record.IsOwnedByThisProcess() &&
        read.record.values == values) {
      return TRUE;
    }
  }
  if (RemoveRecord()) DisarmCrashRecovery();
  return FALSE;
}

BOOL RemoveSavedProxyOfThisProcess() {
  const SavedProxyRead read = ReadSavedProxy();
  if (read.state == SavedProxyRead::None || !read.record.IsOwnedByThisProcess()) return FALSE;
  if (!RemoveRecord()) return FALSE;
  // Nothing is left to put back.
  DisarmCrashRecovery();
  return TRUE;
}

CrashRecoveryOutcome RecoverSavedProxy() {
  // The record's key stays open throughout, so that (where the registry is shared between
  // processes) no other Tarsel sees the values half written back.
  CRegKeyOwner recordKey;
  const LSTATUS opened =
      RegOpenKeyExA(HKEY_CURRENT_USER, kSavedProxyKey, 0, KEY_READ | KEY_WRITE, recordKey.Receive());
  if (opened == ERROR_FILE_NOT_FOUND) return CrashRecoveryOutcome::kNothingToDo;
  if (opened != ERROR_SUCCESS) return CrashRecoveryOutcome::kFailed;
  const SavedProxyRead read = ReadSavedProxy();
  if (read.state == SavedProxyRead::None) {
    // Cut short before its owner was written: the values were never changed.
    RemoveRecord();
    return CrashRecoveryOutcome::kNothingToDo;
  }
  // A value missing is never written back as an empty one: the record stays as it is.
  if (read.state == SavedProxyRead::Damaged) return CrashRecoveryOutcome::kFailed;
  if (read.record.IsOwnerRunning()) return CrashRecoveryOutcome::kNothingToDo;

  CRegKeyOwner settingsKey;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kInternetSettingsKey, 0, KEY_READ | KEY_WRITE, settingsKey.Receive()) !=
      ERROR_SUCCESS) {
    return CrashRecoveryOutcome::kFailed;
  }
  // Kept when a value could not be written back, so a later start tries again. Where the
  // registry writes the values when their key closes, they stand only once it has closed.
  const bool written = WriteProxyValueSet(settingsKey.Get(), read.record.values);
  if (settingsKey.Close() != ERROR_SUCCESS || !written) return CrashRecoveryOutcome::kFailed;
  RemoveRecord();
  // The last closing writes what the registry kept until then.
  return recordKey.Close() == ERROR_SUCCESS ? CrashRecoveryOutcome::kPutBack : CrashRecoveryOutcome::kFailed;
}
