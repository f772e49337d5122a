// What a started browser reads from the user's registry, whichever browser it is: the four
// Internet Settings values its proxy follows and the start page GoHome opens.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/proxy_switch/internet_settings.h"
#include "platform/registry.h"

namespace platform::linux_desktop {

// The four values as the registry holds them now; a missing one reads as empty (or 0). Nullopt,
// the reason in problem, when they cannot be read: the key does not open, or a value is there
// but not of its kind.
std::optional<InternetSettings> ReadInternetSettings(platform::Registry& registry, std::string* problem);

// The start page, as the registry holds it now; empty when there is none.
std::string ReadStartPage(platform::Registry& registry);

}  // namespace platform::linux_desktop
