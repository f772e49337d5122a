// The record of the desktop's switch as an earlier Tarsel kept it (under SavedDesktopProxy in
// Tarsel's key: GNOME's or KDE's keys in GVariant text, with its owner), read so that a user who
// upgrades while such a record stands still gets their settings back.
#pragma once

#include "platform/proxy_switch/switched_registry.h"

namespace platform::linux_desktop {

inline constexpr char kSavedDesktopProxyKey[] = "Software\\Tarsel\\SavedDesktopProxy";

EarlierRecordReader EarlierDesktopRecordReader();

}  // namespace platform::linux_desktop
