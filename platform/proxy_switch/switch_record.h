// The one record of a run's switch, under Tarsel's own key (kSwitchRecordKey): the user's whole
// state in every place, what Tarsel applied there, and the owner, so that whoever finds the
// owner gone (the guardian, the next start) can put the user's settings back. Complete or
// nothing: the owner is written last, and a record without one was cut short before anything
// changed.
//
// The state is one text value ("Switch"): a version word, then the places, each a list of its
// keys; every text is percent-escaped, so that any byte a place holds comes back exactly. A
// record that does not read whole (a damaged text, a value of the wrong type, a newer Tarsel's
// version) is never taken for none: it says what is wrong and stays until it can be put back.
#pragma once

#include <optional>
#include <string>

#include "platform/backend.h"
#include "platform/proxy_switch/place_switch.h"
#include "platform/registry.h"

namespace platform {

inline constexpr char kSwitchRecordKey[] = "Software\\Tarsel\\Switch";

struct SwitchRecord {
  enum class Kind {
    None,
    CutShort,  // no owner: written before any change, so nothing was changed
    Damaged,   // an owner, but a state that does not read whole: left as it is (`problem` says why)
    Complete,
  } kind = Kind::None;
  SwitchState state;
  ProcessIdentity owner;
  std::string problem;
};

// The record as it stands in the store.
SwitchRecord ReadSwitchRecord(Registry& store);
// Writes the record, its owner last, and flushes it to lasting storage; false, with why, when
// any of it fails.
bool WriteSwitchRecord(Registry& store, const SwitchState& state, const ProcessIdentity& owner, std::string* why);
// Removes the record, and Tarsel's own key when nothing is left in it; written through at once.
bool RemoveSwitchRecord(Registry& store);

// The state as the record keeps it, and back (nullopt, with why, when the text does not read).
std::string SwitchStateText(const SwitchState& state);
std::optional<SwitchState> ParseSwitchState(const std::string& text, std::string* why);

}  // namespace platform
