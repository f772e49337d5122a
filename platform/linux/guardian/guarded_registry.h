// The user's registry as the desktop backend serves it to the program: the store, with Tarsel's
// guardian tied to Tarsel's own saved-proxy record. The record is made before the first of the
// user's values is switched and removed once they are back, so
//  - making it, or writing into it, first starts (arms) the guardian; when no guardian can be
//    started, the record cannot be written, and a switch that must not go ahead without it
//    does not;
//  - removing it tells the guardian that all is well, once the removal stands: when no key is
//    open any more (a store may keep its changes until its last key closes), and only if that
//    last closing succeeds.
#pragma once

#include <memory>
#include <set>
#include <string>

#include "platform/registry.h"

namespace platform::linux_desktop {

// What the registry needs of the guardian (GuardianLink on the desktop).
class RecordGuard {
 public:
  virtual ~RecordGuard() = default;
  // The guardian runs and is armed; false when it cannot be.
  virtual bool Arm() = 0;
  // All is well: nothing to put back.
  virtual void Disarm() = 0;
};

class GuardedRegistry final : public platform::Registry {
 public:
  GuardedRegistry(std::unique_ptr<platform::Registry> inner, RecordGuard& guardian);

  LSTATUS OpenKey(HKEY root, const std::string& subKey, REGSAM access, bool create, HKEY* result) override;
  LSTATUS QueryValue(HKEY key, const std::string& name, DWORD* type, BYTE* data, DWORD* size) override;
  LSTATUS SetValue(HKEY key, const std::string& name, DWORD type, const BYTE* data, DWORD size) override;
  LSTATUS DeleteValue(HKEY key, const std::string& name) override;
  LSTATUS DeleteKey(HKEY key, const std::string& subKey) override;
  LSTATUS QueryKeyCounts(HKEY key, DWORD* subKeys, DWORD* values) override;
  LSTATUS FlushKey(HKEY key) override;
  LSTATUS CloseKey(HKEY key) override;

 private:
  void DisarmOnceItStands();

  std::unique_ptr<platform::Registry> inner_;
  RecordGuard& guardian_;
  std::set<HKEY> recordKeys_;  // open handles of the record's keys
  int openKeys_ = 0;
  bool recordRemoved_ = false;  // the record is gone, but its removal may not stand yet
};

// The path of Tarsel's saved-proxy record below HKEY_CURRENT_USER.
inline constexpr const char* kSavedProxyRecordPath = "Software\\Tarsel\\SavedProxy";

// Whether path is the record's key or a key below it (letter case aside).
bool IsInSavedProxyRecord(const std::string& path);
// Whether path is the record's key or a key above it: removing it removes the record.
bool HoldsSavedProxyRecord(const std::string& path);

}  // namespace platform::linux_desktop
