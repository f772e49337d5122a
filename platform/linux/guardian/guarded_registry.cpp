#include "platform/linux/guardian/guarded_registry.h"

#include <glib.h>

#include <cstring>
#include <utility>


namespace platform::linux_desktop {

namespace {

// Whether inner is outer or a key below it, letter case aside.
bool IsSameOrBelow(const std::string& inner, const std::string& outer) {
  if (outer.empty()) return true;
  if (inner.size() < outer.size() || g_ascii_strncasecmp(inner.c_str(), outer.c_str(), outer.size()) != 0)
    return false;
  return inner.size() == outer.size() || inner[outer.size()] == '\\';
}

}  // namespace

bool IsInSavedProxyRecord(const std::string& path) { return IsSameOrBelow(path, kSavedProxyRecordPath); }

bool HoldsSavedProxyRecord(const std::string& path) { return IsSameOrBelow(kSavedProxyRecordPath, path); }

GuardedRegistry::GuardedRegistry(std::unique_ptr<platform::Registry> inner, RecordGuard& guardian)
    : inner_(std::move(inner)), guardian_(guardian) {}

LSTATUS GuardedRegistry::OpenKey(HKEY root, const std::string& subKey, REGSAM access, bool create, HKEY* result) {
  // The guardian runs before the record is made: from then on the values may be switched.
  const bool record = root == HKEY_CURRENT_USER && IsInSavedProxyRecord(subKey);
  if (record && create && !guardian_.Arm()) return ERROR_ACCESS_DENIED;
  const LSTATUS status = inner_->OpenKey(root, subKey, access, create, result);
  if (status != ERROR_SUCCESS || *result == HKEY_CURRENT_USER) return status;
  ++openKeys_;
  if (record) recordKeys_.insert(*result);
  return status;
}

LSTATUS GuardedRegistry::QueryValue(HKEY key, const std::string& name, DWORD* type, BYTE* data, DWORD* size) {
  return inner_->QueryValue(key, name, type, data, size);
}

LSTATUS GuardedRegistry::SetValue(HKEY key, const std::string& name, DWORD type, const BYTE* data, DWORD size) {
  if (recordKeys_.count(key) != 0 && !guardian_.Arm()) return ERROR_ACCESS_DENIED;
  return inner_->SetValue(key, name, type, data, size);
}

LSTATUS GuardedRegistry::DeleteValue(HKEY key, const std::string& name) { return inner_->DeleteValue(key, name); }

LSTATUS GuardedRegistry::DeleteKey(HKEY key, const std::string& subKey) {
  const LSTATUS status = inner_->DeleteKey(key, subKey);
  // The record is removed only after the user's values were written back.
  if (status == ERROR_SUCCESS && key == HKEY_CURRENT_USER && HoldsSavedProxyRecord(subKey)) {
    recordRemoved_ = true;
    DisarmOnceItStands();
  }
  return status;
}

LSTATUS GuardedRegistry::QueryKeyCounts(HKEY key, DWORD* subKeys, DWORD* values) {
  return inner_->QueryKeyCounts(key, subKeys, values);
}

// The guardian is told all is well only at the last closing: a record made again after its
// removal leaves it armed.
LSTATUS GuardedRegistry::FlushKey(HKEY key) { return inner_->FlushKey(key); }

void GuardedRegistry::DisarmOnceItStands() {
  if (!recordRemoved_ || openKeys_ > 0) return;
  recordRemoved_ = false;
  guardian_.Disarm();
}

LSTATUS GuardedRegistry::CloseKey(HKEY key) {
  const bool counted = key != HKEY_CURRENT_USER && openKeys_ > 0;
  const LSTATUS status = inner_->CloseKey(key);
  recordKeys_.erase(key);
  if (counted) --openKeys_;
  // A last closing that fails leaves the removal unwritten: the guardian stays armed.
  if (status != ERROR_SUCCESS) recordRemoved_ = false;
  DisarmOnceItStands();
  return status;
}

}  // namespace platform::linux_desktop
