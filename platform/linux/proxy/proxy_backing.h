// Where the four Internet Settings values live on this desktop. TARSEL_PROXY_BACKING chooses:
//   desktop  the desktop's proxy settings (GSettings org.gnome.system.proxy), which the user's
//            other programs follow;
//   file     Tarsel's own registry file, which nothing else reads.
// Unset: the desktop's where the schema is installed and GSettings keeps its values (dconf
// reached over the session bus, or the keyfile backend), else the file. One line on standard
// error says which and why.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/linux/proxy/proxy_place_registry.h"
#include "platform/registry.h"

namespace platform::linux_desktop {

enum class ProxyBacking { Desktop, File };

struct ProxyBackingChoice {
  ProxyBacking backing = ProxyBacking::File;
  std::string reason;
};

// What GSettings offers here, as ChooseProxyBacking weighs it.
struct GSettingsFacts {
  bool schemaInstalled = false;
  std::string backendName;  // the default backend's type: DConfSettingsBackend, GMemorySettingsBackend, ...
  bool sessionBus = false;
};

// variable: TARSEL_PROXY_BACKING's value, nullptr when unset.
ProxyBackingChoice ChooseProxyBacking(const char* variable, const GSettingsFacts& facts);

// The user's registry store, with the four values served by the backing chosen for this
// process; the backing in chosen.
std::unique_ptr<platform::Registry> OpenRegistryWithProxyBacking(std::unique_ptr<platform::Registry> store,
                                                                 ProcessLiveness liveness, ProxyBacking* chosen);

// What a process Tarsel starts to put its values back needs in its environment to find them
// where Tarsel put them ("NAME=value"): the backing, and for the desktop's the session bus that
// its settings service answers on.
std::vector<std::string> ProxyBackingEnvironment(ProxyBacking backing);

}  // namespace platform::linux_desktop
