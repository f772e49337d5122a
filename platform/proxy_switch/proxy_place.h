// One place where the user's proxy settings live: the registry store's Internet Settings key,
// GNOME's settings, KDE's kioslaverc. The switch (place_switch.h) treats every place the same
// way, through this interface: it captures the user's whole state, checks that the place can
// take what is asked, applies all of it or none, confirms it by reading it back, and puts the
// user's state back.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "platform/memory_registry.h"
#include "platform/proxy_switch/internet_settings.h"

namespace platform {

// Every key of a place that Tarsel may write, by its name in the place ("mode", "http/port";
// "ProxyType"; "ProxyServer"), with the user's own text for it, or nothing where the user has not
// set it. The text is the place's own form of the value (GVariant text for GSettings, the text
// after '=' for KDE, the type and bytes for the store), so that it comes back exactly.
using PlaceKeys = std::map<std::string, std::optional<std::string>>;

// The four values as registry values, by name; a value the place does not hold is absent.
using ShownValues = std::map<std::string, RegistryValue>;

class ProxyPlace {
 public:
  virtual ~ProxyPlace() = default;

  // A short word that names the place in the saved record ("gnome", "kde", "store"); never
  // changes, as records written by an earlier Tarsel must still find their place.
  virtual std::string Id() const = 0;
  // How a line to the user names it ("GNOME's proxy settings").
  virtual std::string Name() const = 0;

  // Every key of the place as it stands now, set and not set alike; nothing, with why, when the
  // place cannot be read.
  virtual std::optional<PlaceKeys> Capture(std::string* why) const = 0;
  // The four values as a place holding these keys shows them to its programs.
  virtual InternetSettings Show(const PlaceKeys& keys) const = 0;
  // The same as registry values: each with the type and bytes it has in the place. A place
  // that keeps no registry values gives the four texts and the number.
  virtual ShownValues ShowValues(const PlaceKeys& keys) const;
  // The keys to change, from `now`, so that the place shows `values`: only keys whose text
  // differs. Nothing, with why, when the place cannot say the values as asked (a server it has
  // no words for, a text that is not UTF-8) or a key it would write is locked by the
  // administrator. Changes nothing.
  virtual std::optional<PlaceKeys> Plan(const InternetSettings& values, const PlaceKeys& now,
                                        std::string* why) const = 0;
  // Writes the changes (a key with nothing is unset) as one change that other programs see all
  // at once, durably, and tells the place's programs. False, with why, when any part is refused
  // (a locked key, a service that does not answer, a file that cannot be replaced); then none of
  // it stands.
  virtual bool Write(const PlaceKeys& changes, std::string* why) = 0;
};

}  // namespace platform
