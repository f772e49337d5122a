// The switch's record under Tarsel's own key (kSavedDesktopProxyKey): the user's whole state in
// every place and what Tarsel applied there, with its owner, so that whoever finds the owner
// gone (the guardian, the next start) can put the user's settings back. Complete or nothing:
// the owner is written last, and a record without one reads as cut short.
#pragma once

#include <optional>
#include <string>

#include "platform/backend.h"
#include "platform/linux/proxy/place_switch.h"
#include "platform/registry.h"

namespace platform::linux_desktop {

inline constexpr char kSavedDesktopProxyKey[] = "Software\\Tarsel\\SavedDesktopProxy";

struct SwitchRecord {
  enum class Kind {
    None,
    CutShort,  // no owner: written before any change, so nothing was changed
    Broken,    // an owner, but a state that does not read: left as it is
    Complete,
  } kind = Kind::None;
  SwitchState state;
  platform::ProcessIdentity owner;
};

SwitchRecord ReadSwitchRecord(platform::Registry& store);
// Writes the record, its owner last, and flushes it to disk; false when any of it fails.
bool WriteSwitchRecord(platform::Registry& store, const SwitchState& state, const platform::ProcessIdentity& owner);
// Removes the record, and Tarsel's own key when nothing is left in it.
void RemoveSwitchRecord(platform::Registry& store);

// The state as the record keeps it, and back.
std::string SwitchStateText(const SwitchState& state);
std::optional<SwitchState> ParseSwitchState(const std::string& text);

}  // namespace platform::linux_desktop
