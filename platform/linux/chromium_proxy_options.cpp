/*
 * Turns the user's Internet settings into Chromium's proxy switches. An auto-configuration address
 * wins over a fixed server, and with neither the browser is told to connect directly. Web and data
 * addresses pass through unchanged, while a local script is read through the caller's readFile and
 * embedded in the switch, so later edits to it do not reach a browser already started.
 */
#include "platform/linux/chromium_proxy_options.h"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace linuxdesk {

// Names a proxy on this machine with no DIRECT alternative, so an unusable script does not turn
// into direct connections.
const char* const kFailClosedPacScript =
    "function FindProxyForURL(url, host) { return \"PROXY 127.0.0.1:9\"; }\n";

namespace {

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
  if (text.size() < prefix.size()) return false;
  return std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
    // The casts matter: tolower is undefined for negative char values.
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  });
}

// The local path that a file: URL names; nullopt for another host or a malformed URL.
std::optional<std::string> LocalPathOfFileUrl(const std::string& url) {
  char* host = nullptr;
  GError* error = nullptr;
  char* path = g_filename_from_uri(url.c_str(), &host, &error);
  std::unique_ptr<char, decltype(&g_free)> pathOwner(path, g_free), hostOwner(host, g_free);
  if (error) g_error_free(error);
  if (!path) return std::nullopt;
  if (host && g_ascii_strcasecmp(host, "localhost") != 0) return std::nullopt;
  return std::string(path);
}

}  // namespace

std::string PacDataUrl(const std::string& script) {
  std::unique_ptr<char, decltype(&g_free)> encoded(
      g_base64_encode(reinterpret_cast<const guchar*>(script.data()), script.size()), g_free);
  return std::string("data:application/x-ns-proxy-autoconfig;base64,") + encoded.get();
}

ProxyOptions ChromiumProxyOptions(const InternetSettings& settings, const FileReader& readFile) {
  ProxyOptions options;
  const std::string& pac = settings.autoConfigUrl;
  if (!pac.empty()) {
    if (StartsWithNoCase(pac, "http:") || StartsWithNoCase(pac, "https:") || StartsWithNoCase(pac, "data:")) {
      options.arguments.push_back("--proxy-pac-url=" + pac);
      return options;
    }
    std::optional<std::string> path;
    if (StartsWithNoCase(pac, "file:"))
      path = LocalPathOfFileUrl(pac);
    else if (pac.front() == '/')
      path = pac;
    // The path stays empty for a relative name or another scheme, so script does too; that and a
    // failed read both end in the fail-closed script, with different problem texts.
    std::optional<std::string> script;
    if (path) script = readFile(*path);
    if (script) {
      options.arguments.push_back("--proxy-pac-url=" + PacDataUrl(*script));
    } else {
      options.problem = path ? "cannot read the proxy auto-configuration file " + *path
                             : "cannot use the proxy auto-configuration address " + pac;
      options.arguments.push_back("--proxy-pac-url=" + PacDataUrl(kFailClosedPacScript));
    }
    return options;
  }
  if (settings.proxyEnable != 0 && !settings.proxyServer.empty()) {
    options.arguments.push_back("--proxy-server=" + settings.proxyServer);
    if (!settings.proxyOverride.empty()) options.arguments.push_back("--proxy-bypass-list=" + settings.proxyOverride);
    return options;
  }
  // Also reached when a server is stored but proxyEnable is 0. Without a switch Chromium would
  // follow the system's proxy settings.
  options.arguments.push_back("--no-proxy-server");
  return options;
}

}  // namespace linuxdesk
