// The switch of the user's proxy settings over every place they live in (proxy_place.h), as one
// step: all of it or none, confirmed by reading it back, and the user's state put back without
// overwriting what the user changed meanwhile.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/proxy_switch/proxy_place.h"

namespace platform {

// What Tarsel did to one place.
struct PlaceChange {
  std::string place;  // the place's Id()
  // The user's keys before Tarsel's first change.
  PlaceKeys captured;
  // The text Tarsel left at each key it wrote; while a change is under way, the state before it
  // and the state after it, either of which may stand. Empty for a record of an earlier Tarsel,
  // which did not keep it: then every captured key goes back.
  std::vector<PlaceKeys> applied;
};

// Everything Tarsel keeps to put the user's settings back, whenever that happens.
struct SwitchState {
  std::vector<PlaceChange> places;
};

// The keys each place is to write, by the place's Id().
using SwitchPlan = std::map<std::string, PlaceKeys>;

struct PutBackOutcome {
  bool done = false;  // every key that was still Tarsel's holds the user's value again
  // The keys Tarsel had changed that someone else changed since ("GNOME's proxy settings:
  // http/port"): they stay as that one set them.
  std::vector<std::string> leftAsChanged;
  std::string why;  // when not done
};

class PlaceSwitch {
 public:
  // The first place is the one whose four values the program sees.
  explicit PlaceSwitch(std::vector<std::unique_ptr<ProxyPlace>> places);

  // The four values the first place shows now, as registry values; none when it cannot be read.
  ShownValues Read() const;
  const std::vector<std::unique_ptr<ProxyPlace>>& places() const { return places_; }

  // The user's whole state in every place, nothing applied yet; nothing, with why, when a
  // place cannot be read.
  std::optional<SwitchState> Capture(std::string* why) const;
  // What each place would write for the values, from what it holds now, by the place's Id();
  // nothing, with why, when any of them refuses. Changes nothing.
  std::optional<SwitchPlan> Plan(const InternetSettings& values, std::string* why) const;
  // Writes the plan, place by place, each confirmed by reading it back. On any refusal, every
  // place written is taken back to what it held before, and false with why.
  bool Apply(const SwitchPlan& plan, std::string* why);
  // Puts the user's captured keys back where they still hold what Tarsel applied; keys someone
  // changed since stay as they are. Confirmed by reading back.
  PutBackOutcome PutBack(const SwitchState& state);
  // Whether every place holds the state's captured keys.
  bool Holds(const SwitchState& state) const;

 private:
  ProxyPlace* Find(const std::string& id) const;
  // Writes the keys and reads them back.
  bool WriteConfirmed(ProxyPlace& place, const PlaceKeys& keys, std::string* why);

  std::vector<std::unique_ptr<ProxyPlace>> places_;
};

// The keys Tarsel leaves after writing `plan` over what it had left before (`applied`).
PlaceKeys Overlay(const PlaceKeys& applied, const PlaceKeys& plan);

}  // namespace platform
