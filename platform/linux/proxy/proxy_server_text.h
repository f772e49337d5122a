// The text forms of the Internet Settings values "ProxyServer" and "ProxyOverride", taken apart
// into the desktop's per-protocol proxies and bypass list, and put together again. Pure.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::linux_desktop {

// SOCKS versions as the browsers name them: 4 resolves names itself, 5 leaves them to the proxy.
inline constexpr int kSocks4 = 4;
inline constexpr int kSocks5 = 5;

// One proxy server; an empty host means none.
struct ProxyEndpoint {
  std::string host;
  int port = 0;
  // For the socks server, the SOCKS version it speaks (kSocks4 or kSocks5); 0 for the others.
  int socksVersion = 0;

  bool operator==(const ProxyEndpoint&) const = default;
};

// The manual proxies, one per protocol, as the desktop keeps them.
struct ManualProxies {
  ProxyEndpoint http, https, ftp, socks;
  // "host:port" with no protocol: one server for every protocol.
  bool oneForAll = false;

  bool operator==(const ManualProxies&) const = default;
};

// The port a server without one gets, as on Windows.
inline constexpr int kDefaultProxyPort = 80;

struct ParsedProxyServer {
  std::optional<ManualProxies> proxies;
  std::string problem;  // why the text does not parse, when it does not
};

// The longest host name there is (a DNS name's limit).
inline constexpr std::size_t kMaxProxyHostLength = 253;

// "host:port" (http, https and ftp; a missing port is 80), "http=h:p;https=h:p;ftp=h:p;socks=h:p"
// (any of them, in any order), or an empty text (no server). An IPv6 address is written in
// brackets; a host is a host name or an address. A server may carry the scheme the browser's
// own option takes where the desktop can say the same: "http://" for an http proxy (alone, or
// after http=, https= or ftp=), "socks://", "socks4://" or "socks5://" for the socks server
// (alone it serves every protocol, or after socks=). Anything else (an "https://" proxy, a
// port out of 1..65535, a protocol named twice) does not parse.
// The socks server's version is what the started browser makes of the same text: a bare
// "socks=h:p" is SOCKS4, as on Windows; "socks4://" is 4; "socks5://" and "socks://" are 5.
ParsedProxyServer ParseProxyServer(std::string_view text);

// The reverse: one "host:port" when one server serves http, https and ftp and there is no
// socks server, else the per-protocol form listing the servers that are set. A SOCKS5 server
// says so ("socks=socks5://h:p"), so that the text reads again as the same version.
std::string FormatProxyServer(const ManualProxies& proxies);

// Why a place whose programs speak SOCKS5 to its one socks server (GNOME's, KDE's) cannot hold
// the servers that `proxyServer` parsed into, in the user's words ("GNOME's proxy settings keep
// only a SOCKS5 server; ProxyServer "socks=h:p" asks for SOCKS4 ..."); empty when it can.
std::string Socks5OnlyProblem(std::string_view placeName, std::string_view proxyServer, const ManualProxies& proxies);

// The bypass list split on ';' and blanks, empty entries dropped, entries kept as written but
// for address wildcards ("10.*", "192.168.1.*"), which become the address ranges ("10.0.0.0/8")
// that every reader of the desktop's list understands.
std::vector<std::string> SplitProxyOverride(std::string_view text);
std::string JoinProxyOverride(const std::vector<std::string>& hosts);

}  // namespace platform::linux_desktop
