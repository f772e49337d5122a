/*
 * Checks how ChromiumProxyOptions turns the four Internet Settings values into browser arguments
 * and a problem text. Plain settings go through one table of exact argument lists. Local PAC files
 * and unusable PAC addresses go through FakeFiles, which takes the place of the disk, and the
 * resulting data URL is unpacked by Decode so that the script itself is compared. A usable setting
 * must leave the problem empty, an unusable one must fill it.
 */
#include "platform/linux/chromium_proxy_options.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <map>

namespace linuxdesk {
namespace {

const std::string kScript = "function FindProxyForURL(u, h) { return \"PROXY p:1\"; }";

// The prefix check does not stop the test, and g_base64_decode gives a buffer the caller frees.
// The text is built from the returned size, as the bytes need not end in NUL.
std::string Decode(const std::string& dataUrl) {
  const std::string prefix = "data:application/x-ns-proxy-autoconfig;base64,";
  EXPECT_EQ(dataUrl.rfind(prefix, 0), 0u) << dataUrl;
  gsize size = 0;
  guchar* bytes = g_base64_decode(dataUrl.substr(prefix.size()).c_str(), &size);
  std::string text(reinterpret_cast<char*>(bytes), size);
  g_free(bytes);
  return text;
}

// Knows two paths and gives nullopt for others, as for a file that cannot be read. One path has a
// real blank, so "%20" in a URL must be decoded before the lookup.
std::optional<std::string> FakeFiles(const std::string& path) {
  static const std::map<std::string, std::string> files = {{"/etc/tarsel/proxy.pac", kScript},
                                                           {"/tmp/with space.pac", kScript}};
  auto found = files.find(path);
  if (found == files.end()) return std::nullopt;
  return found->second;
}

struct Case {
  const char* name;
  InternetSettings settings;
  std::vector<std::string> expected;
};

TEST(ChromiumProxyOptions, GivesExactlyOneModeFromTheFourValues) {
  const Case cases[] = {
      {"nothing set", {"", "", "", 0}, {"--no-proxy-server"}},
      {"server but switched off", {"p:8080", "<local>", "", 0}, {"--no-proxy-server"}},
      {"switched on but no server", {"", "<local>", "", 1}, {"--no-proxy-server"}},
      {"one server for all", {"p:8080", "", "", 1}, {"--proxy-server=p:8080"}},
      {"any non-zero switch counts", {"p:8080", "", "", 0xFFFFFFFFu}, {"--proxy-server=p:8080"}},
      {"per protocol, as it stands",
       {"http=h:1;https=h:2;socks=s:3", "", "", 1},
       {"--proxy-server=http=h:1;https=h:2;socks=s:3"}},
      {"bypass list as it stands",
       {"p:8080", "<local>;*.intra.example;10.*", "", 1},
       {"--proxy-server=p:8080", "--proxy-bypass-list=<local>;*.intra.example;10.*"}},
      {"blanks stay inside the one argument",
       {"p:8080 --no-sandbox", "a b", "", 1},
       {"--proxy-server=p:8080 --no-sandbox", "--proxy-bypass-list=a b"}},
      {"http PAC wins over the server", {"p:8080", "<local>", "http://wpad/proxy.pac", 1}, {"--proxy-pac-url=http://wpad/proxy.pac"}},
      {"https PAC even when switched off", {"", "", "HTTPS://wpad/proxy.pac", 0}, {"--proxy-pac-url=HTTPS://wpad/proxy.pac"}},
      {"data PAC as it stands", {"", "", "data:,x", 0}, {"--proxy-pac-url=data:,x"}},
  };
  // The whole vector is compared, so an extra argument or another order fails too.
  for (const Case& c : cases) {
    ProxyOptions options = ChromiumProxyOptions(c.settings, FakeFiles);
    EXPECT_EQ(options.arguments, c.expected) << c.name;
    EXPECT_EQ(options.problem, "") << c.name;
  }
}

TEST(ChromiumProxyOptions, HandsALocalPacFileOverAsADataUrl) {
  const char* urls[] = {"file:///etc/tarsel/proxy.pac", "FILE:///etc/tarsel/proxy.pac", "file://localhost/etc/tarsel/proxy.pac",
                        "file:///tmp/with%20space.pac", "/etc/tarsel/proxy.pac"};
  for (const char* url : urls) {
    ProxyOptions options = ChromiumProxyOptions({"p:1", "", url, 1}, FakeFiles);
    ASSERT_EQ(options.arguments.size(), 1u) << url;
    const std::string& argument = options.arguments[0];
    ASSERT_EQ(argument.rfind("--proxy-pac-url=", 0), 0u) << url;
    // 16 is the length of "--proxy-pac-url=", so what remains is the data URL alone.
    EXPECT_EQ(Decode(argument.substr(16)), kScript) << url;
    EXPECT_EQ(options.problem, "") << url;
  }
}

// Although the server "p:1" is set and switched on, an unusable PAC must not fall back to it: the
// one argument is still a PAC.
TEST(ChromiumProxyOptions, FailsClosedWhenThePacCannotBeUsed) {
  const char* urls[] = {"file:///missing.pac", "/missing.pac", "file://otherhost/etc/tarsel/proxy.pac",
                        "ftp://wpad/proxy.pac", "proxy.pac", "file:relative.pac"};
  for (const char* url : urls) {
    ProxyOptions options = ChromiumProxyOptions({"p:1", "", url, 1}, FakeFiles);
    ASSERT_EQ(options.arguments.size(), 1u) << url;
    const std::string& argument = options.arguments[0];
    ASSERT_EQ(argument.rfind("--proxy-pac-url=", 0), 0u) << url;
    const std::string script = Decode(argument.substr(16));
    EXPECT_EQ(script, kFailClosedPacScript) << url;
    // A script that named DIRECT would let the browser go round the proxy.
    EXPECT_EQ(script.find("DIRECT"), std::string::npos);
    EXPECT_NE(options.problem, "") << url;
  }
}

}  // namespace
}  // namespace linuxdesk
