#include "proxy/saved_proxy_store.h"

#include "platform/saved_record.h"
#include "proxy/registry_key_owner.h"

namespace {

// No value of a record is this long; a larger one is not a record's.
constexpr DWORD kFirstReadSize = 512;

std::optional<ProxyValue> ReadValue(HKEY hKey, LPCSTR name) {
  ProxyValue value;
  if (ReadProxyValue(hKey, name, kFirstReadSize, value) != ERROR_SUCCESS) return std::nullopt;
  return value;
}

}  // namespace

bool SavedProxyRecord::IsOwnedByThisProcess() const {
  return platform::RecordOwner{dwOwnerProcessId, ownerStartTime, ownerBootId} == platform::ThisProcessAsOwner();
}

bool SavedProxyRecord::IsOwnerRunning() const {
  return IsOwnedByThisProcess() || IsProcessRunning(dwOwnerProcessId, ownerStartTime, ownerBootId);
}

SavedProxyRead ReadSavedProxy() {
  SavedProxyRead read;
  CRegKeyOwner key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kSavedProxyKey, 0, KEY_READ, key.Receive()) != ERROR_SUCCESS) return read;
  const std::optional<platform::RecordOwner> owner = platform::ReadRecordOwner(key.Get());
  if (!owner) return read;

  read.record.dwOwnerProcessId = owner->pid;
  read.record.ownerStartTime = owner->startTime;
  read.record.ownerBootId = owner->bootId;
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
    if (bWritten && !platform::WriteRecordOwnerOfThisProcess(key.Get())) bWritten = FALSE;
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
  if (platform::RemoveRecord(kSavedProxyKey)) DisarmCrashRecovery();
  return FALSE;
}

BOOL RemoveSavedProxyOfThisProcess() {
  const SavedProxyRead read = ReadSavedProxy();
  if (read.state == SavedProxyRead::None || !read.record.IsOwnedByThisProcess()) return FALSE;
  if (!platform::RemoveRecord(kSavedProxyKey)) return FALSE;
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
    platform::RemoveRecord(kSavedProxyKey);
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
  platform::RemoveRecord(kSavedProxyKey);
  // The last closing writes what the registry kept until then.
  return recordKey.Close() == ERROR_SUCCESS ? CrashRecoveryOutcome::kPutBack : CrashRecoveryOutcome::kFailed;
}
