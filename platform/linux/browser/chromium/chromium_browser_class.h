// What the browser class reads for a started browser when it is created: the proxy options from
// the registry's values of that moment (Chromium takes them as they are; Firefox's preferences
// are made from them). The class itself is registered by browser_choice.h.
#pragma once

#include "platform/linux/browser/chromium/chromium_proxy_options.h"
#include "platform/registry.h"

namespace platform::linux_desktop {

// The browser's proxy options from the four Internet Settings values as the registry holds
// them now; the fail-closed options when they cannot be read (the key does not open, a value
// is there but not of its kind): values that were not read never mean "no proxy".
ProxyOptions ReadProxyOptions(platform::Registry& registry);

}  // namespace platform::linux_desktop
