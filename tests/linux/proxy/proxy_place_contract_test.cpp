// One table of cases, run against every place of the user's proxy settings: what a place takes
// and shows, what it refuses without changing anything, and the user's state that comes back
// exactly after a switch.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/browser/firefox/firefox_prefs.h"
#include "platform/proxy_switch/place_switch.h"
#include "platform/linux/proxy/proxy_server_text.h"
#include "tests/linux/proxy/proxy_place_fixtures.h"

namespace {

using platform::InternetSettings;
using platform::PlaceKeys;
using platform::ProxyPlace;
using tarsel_test::PlaceFixture;

// The parameter is a maker rather than a place, so each test gets a newly built fixture and
// nothing written in one test can reach the next. The tests use the place through Place(), and use
// the fixture itself to look at or change the settings underneath it.
class ProxyPlaceContract : public ::testing::TestWithParam<tarsel_test::PlaceFixtureMaker> {
 protected:
  void SetUp() override {
    // A maker may return null where its settings system cannot be opened. Skipping here also keeps
    // the test body from running, so the bodies use fixture_ without checking it.
    fixture_ = GetParam().make();
    if (!fixture_) GTEST_SKIP() << GetParam().name << " cannot be made here";
    fixture_->SetUsersOwn();
  }
  ProxyPlace& Place() { return fixture_->Place(); }
  // A failed capture is recorded as a failure but does not stop the test: the caller gets an empty
  // PlaceKeys and carries on.
  PlaceKeys Capture() {
    std::string why;
    std::optional<PlaceKeys> keys = Place().Capture(&why);
    EXPECT_TRUE(keys) << why;
    return keys.value_or(PlaceKeys());
  }

  std::unique_ptr<PlaceFixture> fixture_;
};

TEST_P(ProxyPlaceContract, TakesWhatItCanSayAndShowsItAsAsked) {
  struct Case {
    const char* what;
    InternetSettings asked;
    InternetSettings shown;
  } cases[] = {
      {"one server for all", {"127.0.0.1:3128", "", "", 1}, {"127.0.0.1:3128", "", "", 1}},
      {"the URL form of an http proxy", {"http://127.0.0.1:3128", "", "", 1}, {"127.0.0.1:3128", "", "", 1}},
      // A socks server keeps its version: SOCKS5 is said, so that it never reads back as SOCKS4.
      {"a socks5:// server", {"socks5://s.example:1080", "", "", 1}, {"socks=socks5://s.example:1080", "", "", 1}},
      {"a socks server in the per-protocol form",
       {"http=a.example:1;socks=socks5://s.example:1080", "", "", 1},
       {"http=a.example:1;socks=socks5://s.example:1080", "", "", 1}},
      {"per-protocol servers and a bypass list",
       {"http=a.example:1;https=b.example:2", "localhost;*.intra", "", 1},
       {"http=a.example:1;https=b.example:2", "localhost;*.intra", "", 1}},
      {"an auto-configuration address", {"", "", "http://wpad.example/p.pac", 0}, {"", "", "http://wpad.example/p.pac", 0}},
      {"no proxy", {"", "", "", 0}, {"", "", "", 0}},
  };
  // Each round ends with the user's state restored, so the cases do not depend on their order. The
  // ASSERTs leave the whole test, because after a failed write the next case would start from an
  // unknown state.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = fixture_->Dump();
    const PlaceKeys captured = Capture();
    std::string why;
    const std::optional<PlaceKeys> plan = Place().Plan(c.asked, captured, &why);
    ASSERT_TRUE(plan) << why;
    ASSERT_TRUE(Place().Write(*plan, &why)) << why;
    const PlaceKeys now = Capture();
    // Only the planned keys are compared, since a plan need not name every key that a capture
    // returns.
    for (const auto& [key, text] : *plan) EXPECT_EQ(now.at(key), text) << key;
    const InternetSettings shown = Place().Show(now);
    const InternetSettings& expected = fixture_->KeepsTextsAsWritten() ? c.asked : c.shown;
    EXPECT_EQ(shown.proxyServer, expected.proxyServer);
    EXPECT_EQ(shown.autoConfigUrl, expected.autoConfigUrl);
    EXPECT_EQ(shown.proxyEnable, expected.proxyEnable);
    // Only the case with a bypass list checks this field. In the others a place may still show the
    // user's own list, such as localhost and *.home, without failing.
    if (!expected.proxyOverride.empty()) {
      EXPECT_EQ(shown.proxyOverride, expected.proxyOverride);
    }

    // The user's state back, exactly.
    PlaceKeys back;
    // Only the keys the plan wrote are put back, with their texts from before the write. A key
    // that had no text then is passed on without one, and the dump comparison demands that it is
    // absent again.
    for (const auto& [key, text] : *plan) back[key] = captured.at(key);
    ASSERT_TRUE(Place().Write(back, &why)) << why;
    EXPECT_EQ(fixture_->Dump(), before);
  }
}

// What the place shows of a SOCKS5 server is what both browsers then speak: the version asked,
// with names left to the proxy, from the settings file's text through the place to the options.
TEST_P(ProxyPlaceContract, ASocks5ServerReachesTheBrowsersAsSocks5) {
  const std::string before = fixture_->Dump();
  for (const char* server : {"socks5://127.0.0.1:1080", "socks://127.0.0.1:1080", "socks=socks5://127.0.0.1:1080"}) {
    SCOPED_TRACE(server);
    const PlaceKeys captured = Capture();
    std::string why;
    const std::optional<PlaceKeys> plan = Place().Plan({server, "", "", 1}, captured, &why);
    ASSERT_TRUE(plan) << why;
    ASSERT_TRUE(Place().Write(*plan, &why)) << why;
    // Each place in its own words; a desktop's says "socks=socks5://127.0.0.1:1080".
    const InternetSettings shown = Place().Show(Capture());
    const platform::linux_desktop::ParsedProxyServer read = platform::linux_desktop::ParseProxyServer(shown.proxyServer);
    ASSERT_TRUE(read.proxies) << shown.proxyServer << ": " << read.problem;
    EXPECT_EQ(read.proxies->socks, (platform::linux_desktop::ProxyEndpoint{"127.0.0.1", 1080, 5})) << shown.proxyServer;

    // The callback yields nothing, so the expected argument has to come from the shown settings
    // alone. ElementsAre also rules out any second argument.
    const platform::linux_desktop::ProxyOptions chromium = platform::linux_desktop::ChromiumProxyOptions(
        shown, [](const std::string&, std::string*) { return std::optional<std::string>(); });
    EXPECT_THAT(chromium.arguments, testing::ElementsAre("--proxy-server=" + shown.proxyServer));
    const std::vector<platform::linux_desktop::FirefoxPref> firefox =
        platform::linux_desktop::FirefoxProxyPrefsFor(chromium).prefs;
    using Pref = platform::linux_desktop::FirefoxPref;
    // Firefox's preferences are derived from Chromium's options, so both browsers follow one
    // reading. Type 1 is Firefox's manual proxy mode, and socks_remote_dns makes the proxy resolve
    // the names. Further preferences are allowed beside these.
    EXPECT_THAT(firefox, testing::IsSupersetOf({Pref{"network.proxy.type", 1}, Pref{"network.proxy.socks", std::string("127.0.0.1")},
                                                Pref{"network.proxy.socks_port", 1080}, Pref{"network.proxy.socks_version", 5},
                                                Pref{"network.proxy.socks_remote_dns", true}}));

    PlaceKeys back;
    for (const auto& [key, text] : *plan) back[key] = captured.at(key);
    ASSERT_TRUE(Place().Write(back, &why)) << why;
    EXPECT_EQ(fixture_->Dump(), before);
  }
}

TEST_P(ProxyPlaceContract, RefusesWhatItCannotSayAndChangesNothing) {
  if (fixture_->KeepsTextsAsWritten()) GTEST_SKIP() << "the store keeps any text; the browser's options refuse it";
  const std::string before = fixture_->Dump();
  const std::string tooLong = std::string(5000, 'h') + ":1";
  // Ports 0 and 65536 lie just outside the valid 1 to 65535. The rest are an unknown protocol, a
  // proxy reached over https, bytes that are not UTF-8, a text of 5002 characters and a host with
  // a space.
  const std::string servers[] = {"127.0.0.1:0", "127.0.0.1:65536", "gopher=a:1", "https://p.example:443",
                                 "\xff\xfe:1", tooLong, "a b:1"};
  for (const std::string& server : servers) {
    // Cut to 40 characters so that the overlong server does not flood the trace.
    SCOPED_TRACE(server.substr(0, 40));
    std::string why;
    EXPECT_FALSE(Place().Plan({server, "", "", 1}, Capture(), &why));
    EXPECT_THAT(why, testing::HasSubstr("ProxyServer"));
    // Plan is the only step taken, so an unchanged dump shows that planning by itself writes
    // nothing.
    EXPECT_EQ(fixture_->Dump(), before);
  }
  std::string why;
  // The server is valid here, so the refusal can only come from the bypass list.
  EXPECT_FALSE(Place().Plan({"p:1", "\xff\xfe", "", 1}, Capture(), &why));
  EXPECT_THAT(why, testing::HasSubstr("not UTF-8"));
  EXPECT_EQ(fixture_->Dump(), before);
}

TEST_P(ProxyPlaceContract, AKeyTheAdministratorLockedRefusesTheSwitch) {
  // Locking may replace the place and what lies under it, so it has to come before the dump and
  // the capture.
  if (!fixture_->LockEverything()) GTEST_SKIP() << "no lock here";
  const std::string before = fixture_->Dump();
  std::string why;
  EXPECT_FALSE(Place().Plan({"127.0.0.1:3128", "", "", 1}, Capture(), &why));
  EXPECT_THAT(why, testing::HasSubstr("locked"));
  EXPECT_EQ(fixture_->Dump(), before);
}

// The put-back through the switch leaves what the user changed since, on every place.
TEST_P(ProxyPlaceContract, PuttingBackLeavesWhatTheUserChangedSince) {
  // The expected end state is the user's state from before the switch with one key changed, so
  // every other key must return to its old text.
  PlaceKeys expected = Capture();
  const std::string key = fixture_->KeyASwitchWrites();
  expected[key] = fixture_->AnotherUsersText();
  std::vector<std::unique_ptr<ProxyPlace>> places;
  // The switch now works on the fixture's place, while the test goes on using Place() to write as
  // the user would, without the switch knowing.
  places.push_back(fixture_->TakePlace());
  platform::PlaceSwitch switcher(std::move(places));
  std::string why;
  std::optional<platform::SwitchState> state = switcher.Capture(&why);
  ASSERT_TRUE(state) << why;
  const auto plan = switcher.Plan({"127.0.0.1:3128", "", "", 1}, &why);
  ASSERT_TRUE(plan) << why;
  // The planned texts are recorded as applied, which lets the put-back tell the switch's own
  // writes from later ones. On GNOME, http/port goes from 9 to 3128 by the switch and then to 4242
  // by the user, so 4242 stays.
  for (auto& place : state->places) place.applied = {plan->at(place.place)};
  ASSERT_TRUE(switcher.Apply(*plan, &why)) << why;

  ASSERT_TRUE(Place().Write({{key, fixture_->AnotherUsersText()}}, &why)) << why;
  const auto outcome = switcher.PutBack(*state);
  EXPECT_TRUE(outcome.done) << outcome.why;
  // Exactly one key may be reported. A second entry would mean that a key the user never touched
  // was left unrestored.
  EXPECT_THAT(outcome.leftAsChanged, testing::ElementsAre(testing::EndsWith(": " + key)));
  EXPECT_EQ(Capture(), expected);
}

// The fixture's name becomes part of the test name, so it must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(EveryPlace, ProxyPlaceContract, testing::ValuesIn(tarsel_test::AllPlaceFixtures()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
