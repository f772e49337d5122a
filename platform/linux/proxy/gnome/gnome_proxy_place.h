// GNOME's proxy settings: the GSettings schema org.gnome.system.proxy and its children (http,
// https, ftp, socks), which GNOME-family desktops, Chromium, Firefox, GLib programs and libproxy
// follow, as one place of the user's proxy settings (proxy_place.h). A key's text is its
// GVariant text; a key the user has not set reads as its schema default.
#pragma once

#include <gio/gio.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/proxy_switch/proxy_place.h"
#include "platform/linux/support/gobject_ptr.h"

namespace platform::linux_desktop {

inline constexpr char kDesktopProxySchema[] = "org.gnome.system.proxy";

// A key's text in GNOME's place: its value's GVariant text, without type annotations.
std::string GnomeKeyText(GVariant* value);

class GnomeProxyPlace final : public ProxyPlace {
 public:
  // The settings on the given backend (nullptr: GSettings' default); nullptr when the schema
  // is not installed.
  static std::unique_ptr<GnomeProxyPlace> Open(GSettingsBackend* backend = nullptr);

  std::string Id() const override { return "gnome"; }
  std::string Name() const override { return "GNOME's proxy settings"; }

  std::optional<PlaceKeys> Capture(std::string* why) const override;
  // ProxyEnable 1 when mode is 'manual'; AutoConfigURL the address when mode is 'auto';
  // ProxyServer the manual servers whatever the mode; ProxyOverride ignore-hosts joined by ';'.
  InternetSettings Show(const PlaceKeys& keys) const override;
  // The reverse: a non-empty AutoConfigURL gives 'auto', else ProxyEnable with a ProxyServer
  // gives 'manual', else 'none'. The servers are left as they are when they already show as
  // asked (a port the user keeps for a server that is off stays); where they change, the http
  // proxy's authentication is turned off, so the user's credentials never go to another server.
  std::optional<PlaceKeys> Plan(const InternetSettings& values, const PlaceKeys& now, std::string* why) const override;
  // One delayed change, applied and synced; dconf must answer on the session bus first.
  bool Write(const PlaceKeys& changes, std::string* why) override;

  explicit GnomeProxyPlace(GObjectPtr<GSettings> root) : root_(std::move(root)) {}

 private:
  GSettingsBackend* Backend() const;

  GObjectPtr<GSettings> root_;
};

}  // namespace platform::linux_desktop
