// The browser class the program creates as CLSID_InternetExplorer: Chromium, started with the
// settings and registry values of the moment it is created.
#pragma once

#include <functional>

#include "platform/linux/browser/chromium/chromium_proxy_options.h"
#include "platform/registry.h"

namespace platform::linux_desktop {

// The browser's proxy options from the four Internet Settings values as the registry holds
// them now; the fail-closed options when they cannot be read (the key does not open, a value
// is there but not of its kind): values that were not read never mean "no proxy".
ProxyOptions ReadProxyOptions(platform::Registry& registry);

// Registers the browser class for CoCreateInstance (settings from the environment, proxy and
// start page from the user's registry, which the backend owns and hands over).
void RegisterChromiumBrowserClass(std::function<platform::Registry&()> registry);

}  // namespace platform::linux_desktop
