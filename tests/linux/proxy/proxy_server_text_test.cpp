// The socks server's version in the ProxyServer text: read as the started browser reads the same
// text, and written back so that it reads again the same.
#include <gtest/gtest.h>

#include <string>

#include "platform/linux/proxy/proxy_server_text.h"

namespace {

using platform::linux_desktop::FormatProxyServer;
using platform::linux_desktop::ParseProxyServer;

TEST(ProxyServerText, TheSocksVersionIsReadAsTheBrowserReadsItAndWrittenBackTheSame) {
  struct Case {
    const char* text;
    int version;
    const char* formatted;
  } cases[] = {
      {"socks=s:1080", 4, "socks=s:1080"},  // Windows' bare socks server
      {"socks=socks4://s:1080", 4, "socks=s:1080"},
      {"SOCKS4://s:1080", 4, "socks=s:1080"},
      {"socks5://s:1080", 5, "socks=socks5://s:1080"},
      {"socks=socks5://s:1080", 5, "socks=socks5://s:1080"},
      {"socks://s:1080", 5, "socks=socks5://s:1080"},  // "socks://" is SOCKS5 to the browser
      {"socks=socks://s:1080", 5, "socks=socks5://s:1080"},
      {"http=h:1;socks=socks5://[::1]:2", 5, "http=h:1;socks=socks5://[::1]:2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = ParseProxyServer(c.text);
    ASSERT_TRUE(parsed.proxies) << parsed.problem;
    EXPECT_EQ(parsed.proxies->socks.socksVersion, c.version);
    const std::string formatted = FormatProxyServer(*parsed.proxies);
    EXPECT_EQ(formatted, c.formatted);
    const auto again = ParseProxyServer(formatted);
    ASSERT_TRUE(again.proxies) << again.problem;
    EXPECT_EQ(*again.proxies, *parsed.proxies);
  }
}

TEST(ProxyServerText, AValueQuotedInWhyItDoesNotParseIsCut) {
  const auto parsed = ParseProxyServer("http=" + std::string(250, 'x') + ":99999");
  ASSERT_FALSE(parsed.proxies);
  EXPECT_LT(parsed.problem.size(), 300u) << parsed.problem;
  EXPECT_NE(parsed.problem.find("\xE2\x80\xA6\" is not a number from 1 to 65535"), std::string::npos) << parsed.problem;
}

}  // namespace
