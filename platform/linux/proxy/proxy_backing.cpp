// The default GSettings backend is looked at by its type, which only the backend interface shows.
#define G_SETTINGS_ENABLE_BACKEND
#include "platform/linux/proxy/proxy_backing.h"

#include <gio/gio.h>
#include <gio/gsettingsbackend.h>

#include <cstdlib>
#include <string_view>
#include <utility>

#include "platform/error_line.h"
#include "platform/linux/proxy/gnome/gnome_proxy_place.h"

namespace platform::linux_desktop {

namespace {

constexpr char kAsAsked[] = "as TARSEL_PROXY_BACKING asks";

GSettingsFacts LookAtGSettings(bool askBackend) {
  GSettingsFacts facts;
  GSettingsSchema* schema =
      g_settings_schema_source_lookup(g_settings_schema_source_get_default(), kDesktopProxySchema, TRUE);
  facts.schemaInstalled = schema != nullptr;
  if (schema != nullptr) g_settings_schema_unref(schema);
  if (!facts.schemaInstalled || !askBackend) return facts;
  GSettingsBackend* backend = g_settings_backend_get_default();
  facts.backendName = G_OBJECT_TYPE_NAME(backend);
  g_object_unref(backend);
  if (facts.backendName == "DConfSettingsBackend") {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    facts.sessionBus = bus != nullptr;
    if (bus != nullptr) g_object_unref(bus);
    if (error != nullptr) g_error_free(error);
  }
  return facts;
}

}  // namespace

ProxyBackingChoice ChooseProxyBacking(const char* variable, const GSettingsFacts& facts) {
  const std::string_view asked = variable != nullptr ? variable : "";
  const std::string schema = std::string("the GSettings schema ") + kDesktopProxySchema;
  if (asked == "file") return {ProxyBacking::File, kAsAsked};
  if (asked == "desktop") {
    if (!facts.schemaInstalled)
      return {ProxyBacking::File, "TARSEL_PROXY_BACKING asks for the desktop's, but " + schema + " is not installed"};
    return {ProxyBacking::Desktop, kAsAsked};
  }
  std::string prefix;
  if (!asked.empty()) prefix = "TARSEL_PROXY_BACKING=" + std::string(asked) + " is not desktop or file; ";
  if (!facts.schemaInstalled) return {ProxyBacking::File, prefix + schema + " is not installed"};
  if (facts.backendName == "DConfSettingsBackend") {
    if (!facts.sessionBus) return {ProxyBacking::File, prefix + "dconf has no session bus to write through"};
    return {ProxyBacking::Desktop, prefix + schema + " is kept by dconf"};
  }
  if (facts.backendName == "GKeyfileSettingsBackend")
    return {ProxyBacking::Desktop, prefix + schema + " is kept in GSettings' keyfile"};
  return {ProxyBacking::File, prefix + "GSettings keeps nothing here (its backend is " +
                                  (facts.backendName.empty() ? std::string("unknown") : facts.backendName) + ")"};
}

std::unique_ptr<platform::Registry> OpenRegistryWithProxyBacking(std::unique_ptr<platform::Registry> store,
                                                                 ProcessLiveness liveness, ProxyBacking* chosen) {
  const char* variable = std::getenv("TARSEL_PROXY_BACKING");
  const std::string_view asked = variable != nullptr ? variable : "";
  // The default backend is only made when it matters: making it may load dconf.
  const ProxyBackingChoice choice = ChooseProxyBacking(variable, LookAtGSettings(asked != "file" && asked != "desktop"));
  std::unique_ptr<GnomeProxyPlace> desktop;
  if (choice.backing == ProxyBacking::Desktop) desktop = GnomeProxyPlace::Open();
  // Said unless the variable chose and got what it asked for.
  if (choice.reason != kAsAsked) {
    platform::ReportLine(std::string("the Internet Settings proxy values are ") +
                         (desktop ? "the desktop's proxy settings" : "kept in the registry file") + " (" + choice.reason +
                         ")");
  }
  *chosen = desktop ? ProxyBacking::Desktop : ProxyBacking::File;
  if (!desktop) return store;
  std::vector<std::unique_ptr<ProxyPlace>> places;
  places.push_back(std::move(desktop));
  return std::make_unique<ProxyPlaceRegistry>(std::move(store), std::make_unique<PlaceSwitch>(std::move(places)),
                                              std::move(liveness));
}

std::vector<std::string> ProxyBackingEnvironment(ProxyBacking backing) {
  if (backing == ProxyBacking::File) return {"TARSEL_PROXY_BACKING=file"};
  std::vector<std::string> setting = {"TARSEL_PROXY_BACKING=desktop"};
  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (address != nullptr) setting.push_back(std::string("DBUS_SESSION_BUS_ADDRESS=") + address);
  g_free(address);
  if (error != nullptr) g_error_free(error);
  return setting;
}

}  // namespace platform::linux_desktop
