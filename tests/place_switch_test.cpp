// The switch over several places, with places played by the test: all or nothing across them,
// and the put-back that leaves what someone else changed since. The same put-back serves the
// end of a run, the guardian and the next start.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/proxy_switch/place_switch.h"
#include "platform/proxy_switch/switch_record.h"

namespace {

using platform::InternetSettings;
using platform::PlaceChange;
using platform::PlaceKeys;
using platform::PlaceSwitch;
using platform::ProxyPlace;
using platform::SwitchState;

// A place of two keys: "server" holds ProxyServer, "enable" ProxyEnable.
class PlayedPlace final : public ProxyPlace {
 public:
  explicit PlayedPlace(std::string id) : id_(std::move(id)) {}
  std::string Id() const override { return id_; }
  std::string Name() const override { return id_ + "'s settings"; }
  std::optional<PlaceKeys> Capture(std::string* why) const override {
    if (unreadable) {
      *why = "cannot be read";
      return std::nullopt;
    }
    return keys;
  }
  // A key that is missing or unset leaves the field of InternetSettings at its default, so an
  // unset "enable" is not read as text.
  InternetSettings Show(const PlaceKeys& shown) const override {
    InternetSettings values;
    if (auto found = shown.find("server"); found != shown.end() && found->second) values.proxyServer = *found->second;
    if (auto found = shown.find("enable"); found != shown.end() && found->second) values.proxyEnable = std::stoul(*found->second);
    return values;
  }
  // Plans just the keys whose present text differs from the wanted one. An unset key differs from
  // any text, so with "enable" unset and 1 wanted the plan holds "enable" = "1"; with "1" already
  // there it holds nothing for that key. Both keys must be in `now`, since at() throws on a
  // missing one.
  std::optional<PlaceKeys> Plan(const InternetSettings& values, const PlaceKeys& now, std::string* why) const override {
    if (values.proxyServer == "refused") {
      *why = "cannot say it";
      return std::nullopt;
    }
    PlaceKeys plan;
    const PlaceKeys wanted = {{"server", values.proxyServer}, {"enable", std::to_string(values.proxyEnable)}};
    for (const auto& [key, text] : wanted)
      if (now.at(key) != text) plan[key] = text;
    return plan;
  }
  bool Write(const PlaceKeys& changes, std::string* why) override {
    // Counted before the refusal, so a zero count proves that no write was even tried.
    ++writes;
    if (refuseWrites) {
      *why = "refused";
      return false;
    }
    // With swallowWrites the old value stays although the call reports success, so the switch can
    // notice the failure only by reading the place again.
    for (const auto& [key, text] : changes) keys[key] = swallowWrites ? keys[key] : text;
    return true;
  }

  PlaceKeys keys = {{"server", "mine:1"}, {"enable", std::nullopt}};
  bool unreadable = false, refuseWrites = false, swallowWrites = false;
  int writes = 0;

 private:
  std::string id_;
};

// Two played places behind one PlaceSwitch. The switch owns them; `first` and `second` only point
// at them, so that a test can change keys and flags behind the switch's back, and they are valid
// as long as `switcher` lives.
struct TwoPlaces {
  TwoPlaces() {
    auto firstPlace = std::make_unique<PlayedPlace>("first");
    auto secondPlace = std::make_unique<PlayedPlace>("second");
    // Taken before the moves below, which leave the unique_ptrs empty.
    first = firstPlace.get();
    second = secondPlace.get();
    std::vector<std::unique_ptr<ProxyPlace>> places;
    places.push_back(std::move(firstPlace));
    places.push_back(std::move(secondPlace));
    switcher = std::make_unique<PlaceSwitch>(std::move(places));
  }
  // A switch to Tarsel's values as the registry makes it: captured, planned, recorded, applied.
  SwitchState SwitchTo(const InternetSettings& values) {
    std::string why;
    // Captured before Apply, so that the state holds the user's values and not the ones about to
    // be written.
    SwitchState state = *switcher->Capture(&why);
    const auto plan = switcher->Plan(values, &why);
    // Each place's record gets the one set of keys planned for it. PutBack compares the present
    // values with these to tell Tarsel's own values from later changes.
    for (PlaceChange& place : state.places) place.applied = {plan->at(place.place)};
    EXPECT_TRUE(switcher->Apply(*plan, &why)) << why;
    return state;
  }
  PlayedPlace* first;
  PlayedPlace* second;
  std::unique_ptr<PlaceSwitch> switcher;
};

const InternetSettings kTarsels = {"127.0.0.1:3128", "", "", 1};

TEST(PlaceSwitch, ARefusalAnywhereLeavesEveryPlaceAsItWas) {
  struct Case {
    const char* what;
    void (*breakIt)(TwoPlaces&);
  } cases[] = {
      {"the second place refuses the write", [](TwoPlaces& p) { p.second->refuseWrites = true; }},
      {"the second place does not take it", [](TwoPlaces& p) { p.second->swallowWrites = true; }},
      {"the first place refuses the write", [](TwoPlaces& p) { p.first->refuseWrites = true; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TwoPlaces places;
    // The two places hold different values, so a roll-back that gave one place the other's keys
    // would fail the test.
    places.second->keys["server"] = "theirs:2";
    const PlaceKeys first = places.first->keys, second = places.second->keys;
    c.breakIt(places);
    std::string why;
    // The broken places still plan, because the flags set by breakIt act only in Write; the
    // failure therefore has to come from Apply.
    const auto plan = places.switcher->Plan(kTarsels, &why);
    ASSERT_TRUE(plan);
    EXPECT_FALSE(places.switcher->Apply(*plan, &why));
    EXPECT_THAT(why, testing::HasSubstr("'s settings: "));
    // Whichever place failed, the other must hold its old keys too, so a write that had already
    // succeeded has to be undone.
    EXPECT_EQ(places.first->keys, first);
    EXPECT_EQ(places.second->keys, second);
  }
}

TEST(PlaceSwitch, APlaceThatCannotSayTheValuesRefusesBeforeAnythingIsWritten) {
  TwoPlaces places;
  std::string why;
  EXPECT_FALSE(places.switcher->Plan({"refused", "", "", 1}, &why));
  EXPECT_EQ(why, "first's settings: cannot say it");
  // Now the second place fails while the first could go ahead; neither Plan nor Capture may give a
  // partial result.
  places.second->unreadable = true;
  EXPECT_FALSE(places.switcher->Plan(kTarsels, &why));
  EXPECT_FALSE(places.switcher->Capture(&why));
  EXPECT_EQ(places.first->writes + places.second->writes, 0);
}

// Whoever puts the values back (the end of the run, the guardian, the next start) goes through
// this one put-back.
TEST(PlaceSwitch, PuttingBackLeavesWhatSomeoneElseChangedSince) {
  struct Case {
    const char* what;
    std::optional<std::string> serverNow;  // "server" as the user left it meanwhile
    std::optional<std::string> serverAfter;
    bool left;  // the user is told it was left
  } cases[] = {
      {"still Tarsel's: the user's comes back", "127.0.0.1:3128", "mine:1", false},
      {"changed by the user: it stays", "new:9", "new:9", true},
      {"unset by the user: it stays unset", std::nullopt, std::nullopt, true},
      {"changed back to the user's own: nothing to do", "mine:1", "mine:1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TwoPlaces places;
    const SwitchState state = places.SwitchTo(kTarsels);
    // Plays the user's change between the switch and the put-back. Only the first place's "server"
    // is touched; the other three keys still hold what the switch left.
    places.first->keys["server"] = c.serverNow;
    const auto outcome = places.switcher->PutBack(state);
    EXPECT_TRUE(outcome.done) << outcome.why;
    EXPECT_EQ(places.first->keys["server"], c.serverAfter);
    EXPECT_EQ(places.first->keys["enable"], std::nullopt) << "the key still Tarsel's comes back unset";
    // A change in one place must not keep the other from being put back in full.
    EXPECT_EQ(places.second->keys, (PlaceKeys{{"server", "mine:1"}, {"enable", std::nullopt}}));
    // A key is reported as the place's name and the key. "mine:1" is not reported: it differs from
    // what was applied but already equals the captured value. Leaving a key counts as success, so
    // `done` is true in each case.
    EXPECT_EQ(outcome.leftAsChanged, c.left ? std::vector<std::string>{"first's settings: server"}
                                            : std::vector<std::string>{});
  }
}

// "enable" is already "1", so the plan and the applied keys hold only "server". The later "0"
// differs from the captured "1", yet PutBack must neither overwrite nor report a key that the
// switch did not write.
TEST(PlaceSwitch, AKeyTheUserSetThatTarselHadNotWrittenStays) {
  TwoPlaces places;
  places.first->keys["enable"] = "1";  // Tarsel's values need no change there
  const SwitchState state = places.SwitchTo(kTarsels);
  places.first->keys["enable"] = "0";
  const auto outcome = places.switcher->PutBack(state);
  EXPECT_TRUE(outcome.done);
  EXPECT_EQ(places.first->keys["enable"], "0");
  EXPECT_TRUE(outcome.leftAsChanged.empty());
}

// Without applied keys there is nothing to tell the user's changes by, so the captured values win:
// "new:9" is overwritten with "mine:1", where a full record would have left it.
TEST(PlaceSwitch, ARecordThatKnowsNothingAppliedPutsEverythingBack) {
  TwoPlaces places;
  SwitchState state = places.SwitchTo(kTarsels);
  for (PlaceChange& place : state.places) place.applied.clear();
  places.first->keys["server"] = "new:9";
  EXPECT_TRUE(places.switcher->PutBack(state).done);
  EXPECT_EQ(places.first->keys["server"], "mine:1");
}

// The second place reports success but keeps Tarsel's values, so the put-back must check the
// result. The failure there does not stop the first place from getting its own value back.
TEST(PlaceSwitch, APutBackThatDoesNotTakeIsNotDone) {
  TwoPlaces places;
  const SwitchState state = places.SwitchTo(kTarsels);
  places.second->swallowWrites = true;
  const auto outcome = places.switcher->PutBack(state);
  EXPECT_FALSE(outcome.done);
  EXPECT_THAT(outcome.why, testing::HasSubstr("second's settings"));
  EXPECT_EQ(places.first->keys["server"], "mine:1");
}

// Every byte a place may hold comes back from the record's text; a text that does not read says
// why and is never taken for a state.
TEST(SwitchRecordText, ReadsBackWhatItWritesAndRefusesWhatItDidNot) {
  SwitchState state;
  // An unset key, a text with the record's own ';' and '%', and two applied sets of which one is
  // empty: each must come back distinct.
  state.places.push_back({"gnome",
                          {{"mode", "'manual'"}, {"http/port", std::nullopt}, {"ignore-hosts", "['a b', '%;\\n']"}},
                          {{{"mode", "'none'"}}, {}}});
  // An empty text must not come back as unset. The explicit length keeps the zero byte inside the
  // literal and takes its closing zero as the sixth byte.
  state.places.push_back({"kde", {{"NoProxyFor", ""}, {"Proxy Type", std::string("a\0b\x7f\n", 6)}}, {}});
  std::string why;
  const auto read = platform::ParseSwitchState(platform::SwitchStateText(state), &why);
  ASSERT_TRUE(read) << why;
  ASSERT_EQ(read->places.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(read->places[i].place, state.places[i].place);
    EXPECT_EQ(read->places[i].captured, state.places[i].captured);
    EXPECT_EQ(read->places[i].applied, state.places[i].applied);
  }

  // Each text goes wrong at one point, and the second column is a part of the reason expected for
  // it. "=%2", for instance, ends in the middle of an escape.
  const std::pair<const char*, const char*> broken[] = {
      {"", "not a record"},
      {"tarsel-switch x", "version"},
      {"tarsel-switch 2;place store", "newer Tarsel"},
      {"tarsel-switch 1", "no place"},
      {"tarsel-switch 1;c mode -", "before any place"},
      {"tarsel-switch 1;place gnome;c mode =%2", "does not read"},
      {"tarsel-switch 1;place gnome;c mode 'none'", "does not read"},
      {"tarsel-switch 1;place gnome;a;c mode -", "after what was applied"},
      {"tarsel-switch 1;place gnome;x", "does not read"},
  };
  for (const auto& [text, said] : broken) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(platform::ParseSwitchState(text, &why));
    EXPECT_THAT(why, testing::HasSubstr(said));
  }
}

}  // namespace
