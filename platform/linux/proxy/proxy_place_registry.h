// The user's registry with the four Internet Settings values served by the places of the
// user's proxy settings (place_switch.h); every other key and value stays in the store beneath.
//
// The values written through one opening of the Internet Settings key reach the places as one
// switch when the key is closed, and the closing fails (ERROR_WRITE_FAULT) when any of it is
// refused. Before the first change, the record of the switch (switch_record.h) is on disk;
// when the four values that the places showed then are written back, the user's state is put
// back instead, key by key, where the keys still hold what Tarsel applied, and the record goes.
// A record whose owner has gone is put back the next time the registry is made or the Internet
// Settings key is opened. The Internet Settings key is held open in the store meanwhile, so its
// lock keeps two processes from switching at once.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/backend.h"
#include "platform/linux/proxy/place_switch.h"
#include "platform/linux/proxy/switch_record.h"
#include "platform/memory_registry.h"
#include "platform/registry.h"

namespace platform::linux_desktop {

// Who a record belongs to, and whether that process still runs.
struct ProcessLiveness {
  std::function<platform::ProcessIdentity()> self;
  std::function<bool(const platform::ProcessIdentity&)> isRunning;
};

class ProxyPlaceRegistry final : public platform::Registry {
 public:
  ProxyPlaceRegistry(std::unique_ptr<platform::Registry> store, std::unique_ptr<PlaceSwitch> places,
                     ProcessLiveness liveness);
  ~ProxyPlaceRegistry() override;
  ProxyPlaceRegistry(const ProxyPlaceRegistry&) = delete;
  ProxyPlaceRegistry& operator=(const ProxyPlaceRegistry&) = delete;

  LSTATUS OpenKey(HKEY root, const std::string& subKey, REGSAM access, bool create, HKEY* result) override;
  LSTATUS QueryValue(HKEY key, const std::string& name, DWORD* type, BYTE* data, DWORD* size) override;
  LSTATUS SetValue(HKEY key, const std::string& name, DWORD type, const BYTE* data, DWORD size) override;
  LSTATUS DeleteValue(HKEY key, const std::string& name) override;
  LSTATUS DeleteKey(HKEY key, const std::string& subKey) override;
  LSTATUS QueryKeyCounts(HKEY key, DWORD* subKeys, DWORD* values) override;
  LSTATUS FlushKey(HKEY key) override;
  LSTATUS CloseKey(HKEY key) override;
  std::string LastFailure() const override;

 private:
  // One opening of the Internet Settings key: the four values as the places showed them then,
  // in a registry of their own so that reads and writes behave as the store's do.
  struct Opening {
    platform::MemoryRegistry values;
    HKEY key = nullptr;
    InternetSettings shown;
  };
  Opening* OpeningOf(HKEY key, const std::string& name);
  // Puts a record whose owner has gone back and removes it; a record cut short before its
  // owner was written (nothing was changed then) is only removed. Nothing happens when there
  // is none, or its owner runs.
  void Recover();
  // The values written through the opening, onto the places; false when any part was refused
  // (then the places are as they were before).
  bool Commit(const Opening& opening);
  bool PutBack(const SwitchState& state);
  // Says why the switch is refused, and keeps it for LastFailure.
  void Refuse(const std::string& why);
  bool FirstSwitch(const InternetSettings& target);
  bool NextSwitch(const SwitchRecord& record, const InternetSettings& target);

  std::unique_ptr<platform::Registry> store_;
  std::unique_ptr<PlaceSwitch> places_;
  ProcessLiveness liveness_;
  std::map<HKEY, std::unique_ptr<Opening>> openings_;
  std::string lastFailure_;
  // Whether the closing under way put the user's state back.
  bool putBack_ = false;
  // The state before the first switch, when the closing under way made it.
  std::optional<SwitchState> firstSwitch_;
  // The four values the last recovery put back, until the next closing.
  std::optional<InternetSettings> recovered_;
};

}  // namespace platform::linux_desktop
