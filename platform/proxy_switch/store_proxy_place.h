// The registry store's Internet Settings key as a place of the user's proxy settings: its four
// values, each kept with its own type and bytes, so that an expandable string, a number kept
// as text or a value of odd length comes back exactly as the user had it. Where nothing else
// keeps the user's proxy settings (the simulated machine, a desktop that has none), this is the
// place.
#pragma once

#include <string>

#include "platform/proxy_switch/proxy_place.h"
#include "platform/registry.h"

namespace platform {

class StoreProxyPlace final : public ProxyPlace {
 public:
  // storeName: how a line to the user names the store ("the registry file /home/u/..."), or
  // empty where it has no name of its own.
  StoreProxyPlace(Registry& store, std::string storeName);

  std::string Id() const override { return "store"; }
  std::string Name() const override;

  // The four values, each as "<type in hex>:<bytes in hex>"; not set where the value is absent.
  std::optional<PlaceKeys> Capture(std::string* why) const override;
  InternetSettings Show(const PlaceKeys& keys) const override;
  ShownValues ShowValues(const PlaceKeys& keys) const override;
  // Texts as REG_SZ and ProxyEnable as REG_DWORD; the store takes any of them.
  std::optional<PlaceKeys> Plan(const InternetSettings& values, const PlaceKeys& now, std::string* why) const override;
  // Under the key, then written through to lasting storage.
  bool Write(const PlaceKeys& changes, std::string* why) override;

  // The four values as a program reads them from these registry values: each text up to its
  // first NUL, ProxyEnable from its first four bytes, lowest first.
  static InternetSettings SettingsOf(const ShownValues& values);
  // A value as a key's text, and back.
  static std::string KeyText(const RegistryValue& value);
  static std::optional<RegistryValue> ValueOfKeyText(const std::string& text);

 private:
  Registry& store_;
  std::string storeName_;
};

}  // namespace platform
