// The four Internet Settings values as the user's proxy settings show them: what a started
// browser follows and what a place of those settings holds.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

struct InternetSettings {
  std::string proxyServer;        // "ProxyServer"
  std::string proxyOverride;      // "ProxyOverride"
  std::string autoConfigUrl;      // "AutoConfigURL"
  std::uint32_t proxyEnable = 0;  // "ProxyEnable"

  bool operator==(const InternetSettings&) const = default;
};

}  // namespace platform
