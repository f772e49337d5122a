// The user's own proxy values, kept durably in the registry under Tarsel's own key while
// Tarsel's values stand in their place, so that a killed or crashed Tarsel cannot lose them.
//
// The record names its owner by process id and start time. The switch writes it before it
// changes the first value and removes it after the restore; a Tarsel that starts and finds a
// record whose owner has gone writes the values back first, then removes it. A record whose
// owner still runs belongs to that Tarsel and is left alone.
#pragma once

#include <cstdint>
#include <optional>

#include "proxy/proxy_values.h"

inline constexpr LPCSTR kSavedProxyKey = "Software\\Tarsel\\SavedProxy";

struct SavedProxyRecord {
  ProxyValueSet values;
  DWORD dwOwnerProcessId = 0;
  std::uint64_t ownerStartTime = 0;

  bool IsOwnedByThisProcess() const;
  // This process counts as running.
  bool IsOwnerRunning() const;
};

// The record, when there is a complete one. A record cut short before its owner was written
// was never followed by a change of the values, and reads as none.
std::optional<SavedProxyRecord> ReadSavedProxy();
// Writes the values as a record owned by this process; its owner goes last. TRUE when every
// part was written.
BOOL WriteSavedProxy(const ProxyValueSet& values);
// Removes the record when this process owns it.
BOOL RemoveSavedProxyOfThisProcess();

// At the start of a run: a record whose owner has gone is written back to the Internet
// Settings key, then removed. Nothing happens when there is none or its owner still runs.
void RecoverSavedProxy();
