// The desktop's proxy settings: the GSettings schema org.gnome.system.proxy and its children
// (http, https, ftp, socks), which GNOME-family desktops, Chromium, Firefox, GLib programs and
// libproxy follow. Seen through them as the four Internet Settings values, both ways, and
// saved and put back whole, key by key, so that the user's own state comes back exactly.
#pragma once

#include <gio/gio.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/linux/browser/chromium/chromium_proxy_options.h"
#include "platform/linux/support/gobject_ptr.h"

namespace platform::linux_desktop {

inline constexpr char kDesktopProxySchema[] = "org.gnome.system.proxy";

// An owner of one GVariant reference.
struct GVariantUnref {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
using GVariantPtr = std::unique_ptr<GVariant, GVariantUnref>;

bool SameInternetSettings(const InternetSettings& a, const InternetSettings& b);

// The complete state of the user's desktop proxy settings at one moment, and the four values
// the desktop showed then.
struct DesktopProxyState {
  // a{smv}: every key of the schema and its children by its path below the schema ("mode",
  // "http/host"), with the user's own value, or nothing where the user has none.
  GVariantPtr keys;
  InternetSettings shown;

  // A text that Parse reads back into the same state.
  std::string ToText() const;
  static std::optional<DesktopProxyState> Parse(const std::string& text);
};

class DesktopProxySettings {
 public:
  // The settings on the given backend (nullptr: GSettings' default); nullptr when the schema
  // is not installed.
  static std::unique_ptr<DesktopProxySettings> Open(GSettingsBackend* backend = nullptr);

  // ProxyEnable 1 when mode is 'manual'; AutoConfigURL the address when mode is 'auto';
  // ProxyServer the manual servers whatever the mode; ProxyOverride ignore-hosts joined by ';'.
  InternetSettings Read() const;

  // The reverse, as one change that other programs see all at once: a non-empty AutoConfigURL
  // gives 'auto', else ProxyEnable with a ProxyServer gives 'manual', else 'none'. Only keys
  // whose value differs are written. Values that cannot be carried (a ProxyServer that does
  // not parse, a text that is not UTF-8) change nothing and say why on standard error: false.
  // Where the servers change, the http proxy's authentication is turned off, so the user's
  // credentials never go to another server.
  bool Write(const InternetSettings& values);

  DesktopProxyState Capture() const;
  // Puts the state back as one change: the user's own values set, the keys the user had not
  // set reset. True when the desktop then holds it.
  bool PutBack(const DesktopProxyState& state);
  // Whether the desktop holds the state, key by key, set and not set alike.
  bool Holds(const DesktopProxyState& state) const;

  explicit DesktopProxySettings(GObjectPtr<GSettings> root) : root_(std::move(root)) {}

 private:
  GSettingsBackend* Backend() const;

  GObjectPtr<GSettings> root_;
};

}  // namespace platform::linux_desktop
