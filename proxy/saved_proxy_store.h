// The user's own proxy values, kept durably in the registry under Tarsel's own key while
// Tarsel's values stand in their place, so that a killed or crashed Tarsel cannot lose them.
//
// The record holds the four values whole (each with its own type) and names its owner by
// process id, start time and boot. The switch writes it, and reads it back, before it changes
// the first value, and removes it after the restore; a Tarsel that starts and finds a record
// whose owner has gone writes the values back first, then removes it. A record whose owner
// still runs belongs to that Tarsel and is left alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "proxy/proxy_values.h"

inline constexpr LPCSTR kSavedProxyKey = "Software\\Tarsel\\SavedProxy";

struct SavedProxyRecord {
  ProxyValueSet values;
  DWORD dwOwnerProcessId = 0;
  std::uint64_t ownerStartTime = 0;
  std::string ownerBootId;

  bool IsOwnedByThisProcess() const;
  // This process counts as running.
  bool IsOwnerRunning() const;
};

// What stands under Tarsel's key.
struct SavedProxyRead {
  enum State {
    None,      // no record, or one cut short before its owner was written (never followed by a change)
    Complete,  // the owner and all four values
    Damaged,   // an owner, but a value missing: never taken for an empty one
  } state = None;
  SavedProxyRecord record;
};

SavedProxyRead ReadSavedProxy();
// Arms the watch over the switch (api.h's ArmCrashRecovery), then writes the values as a record
// owned by this process, its owner last, and reads it back. TRUE only when the watch is armed
// and every part was written and reads back as written; otherwise what was written of it is
// removed again.
BOOL WriteSavedProxy(const ProxyValueSet& values);
// Removes the record when this process owns it, and Tarsel's own key when that is then empty;
// once the removal stands, disarms the watch.
BOOL RemoveSavedProxyOfThisProcess();

// At the start of a run: a record whose owner has gone is written back to the Internet
// Settings key, then removed. Nothing happens when there is none or its owner still runs; a
// record that cannot be written back (a value of it missing, a key that does not open, a
// write that fails) stays for the next start.
CrashRecoveryOutcome RecoverSavedProxy();
