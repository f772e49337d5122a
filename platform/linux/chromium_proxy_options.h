// The started browser's proxy options, translated from the user's four Internet Settings
// values. Pure: the caller hands in the values and a file reader, and gets the options back.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace linuxdesk {

struct InternetSettings {
  std::string proxyServer;    // "ProxyServer"
  std::string proxyOverride;  // "ProxyOverride"
  std::string autoConfigUrl;  // "AutoConfigURL"
  std::uint32_t proxyEnable = 0;  // "ProxyEnable"
};

// Reads a local file whole; nullopt when it cannot be read.
using FileReader = std::function<std::optional<std::string>(const std::string& path)>;

struct ProxyOptions {
  std::vector<std::string> arguments;  // each one argument of the browser's command line
  std::string problem;                 // not empty when a fail-closed form stands in
};

// The script handed over when the configured auto-configuration file cannot be read: every
// request goes to a proxy that refuses it, so nothing goes direct.
extern const char* const kFailClosedPacScript;

// Exactly one proxy mode, always, so that the environment's proxy variables never count:
//  - AutoConfigURL not empty: --proxy-pac-url. http:, https: and data: URLs as they stand; a
//    local file (a file: URL or an absolute path; the browser ignores file: PAC URLs) is read
//    and handed over as a data: URL; anything else, or a file that cannot be read, gives the
//    fail-closed script.
//  - otherwise ProxyEnable non-zero and ProxyServer not empty: --proxy-server with the value as
//    it stands, and --proxy-bypass-list with ProxyOverride when that is not empty;
//  - otherwise --no-proxy-server.
ProxyOptions ChromiumProxyOptions(const InternetSettings& settings, const FileReader& readFile);

// "data:application/x-ns-proxy-autoconfig;base64,..." for a script.
std::string PacDataUrl(const std::string& script);

}  // namespace linuxdesk
