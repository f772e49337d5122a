/*
 * Packs a process's identity into three registry values and takes it back only when all three have
 * the type and form that the writer gives them. The functions that take a Registry do the work;
 * those without one hand them the current backend's user registry. Removing a record also takes
 * away the parent key once that is empty.
 */
#include "platform/saved_record.h"

#include "platform/api.h"
#include "platform/backend.h"

namespace platform {

namespace {

constexpr char kOwnerProcessIdName[] = "OwnerProcessId";
constexpr char kOwnerStartTimeName[] = "OwnerStartTime";
constexpr char kOwnerBootIdName[] = "OwnerBootId";
// No value of an owner is this long; a larger one is not an owner's.
constexpr DWORD kLongestValue = 512;

// Makes one query into a buffer of the greatest allowed length instead of asking for the size
// first; any status but ERROR_SUCCESS reads as no value.
std::optional<std::pair<DWORD, std::vector<BYTE>>> Value(Registry& registry, HKEY key, const char* name) {
  std::vector<BYTE> data(kLongestValue);
  DWORD type = 0;
  DWORD size = kLongestValue;
  if (registry.QueryValue(key, name, &type, data.data(), &size) != ERROR_SUCCESS) return std::nullopt;
  data.resize(size);
  return std::make_pair(type, std::move(data));
}

bool Set(Registry& registry, HKEY key, const char* name, DWORD type, const std::vector<BYTE>& data) {
  return registry.SetValue(key, name, type, data.data(), static_cast<DWORD>(data.size())) == ERROR_SUCCESS;
}

}  // namespace

bool WriteRecordOwner(Registry& registry, HKEY key, const RecordOwner& owner) {
  std::vector<BYTE> pid(4), startTime(8);
  // Shifting fixes the byte order whatever the host's: pid 0x1234 is stored as 34 12 00 00.
  for (int i = 0; i < 4; ++i) pid[i] = static_cast<BYTE>(owner.pid >> (8 * i));
  for (int i = 0; i < 8; ++i) startTime[i] = static_cast<BYTE>(owner.startTime >> (8 * i));
  std::vector<BYTE> bootId(owner.bootId.begin(), owner.bootId.end());
  // The stored text includes its NUL; ReadRecordOwner refuses a boot id without one and strips it
  // again.
  bootId.push_back(0);
  return Set(registry, key, kOwnerProcessIdName, REG_DWORD, pid) &&
         Set(registry, key, kOwnerStartTimeName, REG_BINARY, startTime) &&
         Set(registry, key, kOwnerBootIdName, REG_SZ, bootId);
}

std::optional<RecordOwner> ReadRecordOwner(Registry& registry, HKEY key) {
  const auto pid = Value(registry, key, kOwnerProcessIdName);
  const auto startTime = Value(registry, key, kOwnerStartTimeName);
  const auto bootId = Value(registry, key, kOwnerBootIdName);
  if (!pid || pid->first != REG_DWORD || pid->second.size() != 4) return std::nullopt;
  if (!startTime || startTime->first != REG_BINARY || startTime->second.size() != 8) return std::nullopt;
  // The test for empty must come before back(), which is undefined on an empty vector.
  if (!bootId || bootId->first != REG_SZ || bootId->second.empty() || bootId->second.back() != 0) return std::nullopt;
  RecordOwner owner;
  owner.pid = DwordFromBytes(pid->second.data());
  // Goes from the highest byte down, so byte 0 ends up lowest; this relies on startTime beginning
  // at 0.
  for (int i = 7; i >= 0; --i) owner.startTime = (owner.startTime << 8) | startTime->second[i];
  owner.bootId.assign(bootId->second.begin(), bootId->second.end() - 1);
  return owner;
}

bool RemoveRecord(Registry& registry, const std::string& recordPath) {
  const LSTATUS removed = registry.DeleteKey(HKEY_CURRENT_USER, recordPath);
  if (removed != ERROR_SUCCESS && removed != ERROR_FILE_NOT_FOUND) return false;
  HKEY tarsel = nullptr;
  // The record is already gone here, so a parent key that does not open still means success.
  if (registry.OpenKey(HKEY_CURRENT_USER, kTarselKeyPath, KEY_READ, false, &tarsel) != ERROR_SUCCESS) return true;
  DWORD subKeys = 0, values = 0;
  // A failed count reads as not empty, which keeps the key.
  const bool empty = registry.QueryKeyCounts(tarsel, &subKeys, &values) == ERROR_SUCCESS && subKeys == 0 && values == 0;
  registry.CloseKey(tarsel);
  if (empty) registry.DeleteKey(HKEY_CURRENT_USER, kTarselKeyPath);
  return true;
}

RecordOwner ThisProcessAsOwner() { return {GetCurrentProcessId(), GetCurrentProcessStartTime(), GetCurrentBootId()}; }

BOOL WriteRecordOwnerOfThisProcess(HKEY key) {
  return WriteRecordOwner(CurrentBackend().UserRegistry(), key, ThisProcessAsOwner()) ? TRUE : FALSE;
}

std::optional<RecordOwner> ReadRecordOwner(HKEY key) { return ReadRecordOwner(CurrentBackend().UserRegistry(), key); }

BOOL RemoveRecord(LPCSTR recordPath) { return RemoveRecord(CurrentBackend().UserRegistry(), recordPath) ? TRUE : FALSE; }

}  // namespace platform
