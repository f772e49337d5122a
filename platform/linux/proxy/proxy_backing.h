// Where the four Internet Settings values live on this desktop: in one or more places of the
// desktop's own proxy settings, switched together, or in Tarsel's own registry file, which
// nothing else reads. TARSEL_PROXY_BACKING chooses:
//   desktop (or gnome)  GNOME's settings (GSettings org.gnome.system.proxy);
//   kde                 KDE's (kioslaverc);
//   kde,desktop         both, as one switch (the first is the one the program reads);
//   file                the registry file.
// Unset, the session decides (XDG_CURRENT_DESKTOP): KDE's, and GNOME's as well where GSettings
// keeps its values, on a KDE session; GNOME's on a GNOME-family session where GSettings keeps its
// values; else the file. One line on standard error says which and why.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/proxy_switch/place_switch.h"
#include "platform/proxy_switch/switched_registry.h"
#include "platform/registry.h"

namespace platform::linux_desktop {

enum class PlaceKind { Gnome, Kde };

struct ProxyBackingChoice {
  std::vector<PlaceKind> places;  // empty: the registry file
  std::string reason;
};

// What the session offers, as ChooseProxyBacking weighs it.
struct DesktopFacts {
  bool schemaInstalled = false;  // GNOME's schema
  std::string backendName;       // GSettings' default backend's type: DConfSettingsBackend, ...
  bool sessionBus = false;
  std::string currentDesktop;  // XDG_CURRENT_DESKTOP
};

// variable: TARSEL_PROXY_BACKING's value, nullptr when unset.
ProxyBackingChoice ChooseProxyBacking(const char* variable, const DesktopFacts& facts);

// The places chosen for this process, opened (none: the registry file keeps the four values).
// The choice is said on standard error unless the variable asked for it and got it.
struct ProxyBacking {
  std::vector<PlaceKind> kinds;
  std::unique_ptr<PlaceSwitch> places;  // null with no kinds
};
ProxyBacking OpenProxyBacking();

// The user's registry store, with the four values served by the backing's places, or by the
// store's own Internet Settings key where the backing has none. storeName: the store file as
// the user knows it.
std::unique_ptr<platform::SwitchedRegistry> OpenRegistryWithProxyBacking(std::unique_ptr<platform::Registry> store,
                                                                         const std::string& storeName,
                                                                         platform::SwitchWatch watch,
                                                                         ProxyBacking backing);

// What a process Tarsel starts to put its values back needs in its environment to find them
// where Tarsel put them ("NAME=value"): the places, and for the desktop's the session bus that
// their programs listen on.
std::vector<std::string> ProxyBackingEnvironment(const std::vector<PlaceKind>& places);

}  // namespace platform::linux_desktop
