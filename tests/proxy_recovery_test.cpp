// A run that ends without its teardown (killed, crashed) on the simulated machine, through the
// same switch of the user's proxy settings as the desktop's: whatever step it died at, the next
// start (or the guardian, the moment it has gone) puts the user's values back and leaves what
// the user changed since; a record that does not read is never overwritten.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/proxy_switch/switch_record.h"
#include "platform/proxy_switch/switched_registry.h"
#include "platform/saved_record.h"
#include "platform/sim/sim_browser.h"
#include "platform/sim/sim_registry.h"
#include "sim_fixture.h"
#include "tarsel_dlg_probe.h"

namespace {

using ::testing::HasSubstr;

constexpr const char* kSettings = sim::kInternetSettingsPath;
constexpr const char* kRecord = platform::kSwitchRecordKey;
constexpr const char* kEarlierRecord = "Software\\Tarsel\\SavedProxy";
const platform::ProcessIdentity kFirst{4242, 1, {}};
const platform::ProcessIdentity kSecond{5151, 2, {}};

class ProxyRecoveryTest : public SimTest {
 public:
  void SetUp() override {
    SimTest::SetUp();
    machine.StartNewProcess(kFirst);
    Registry().PutString(kSettings, "ProxyServer", "user:3128");
    Registry().PutString(kSettings, "ProxyOverride", "<local>");
    Registry().PutString(kSettings, "AutoConfigURL", "%HOME%/wpad.dat", REG_EXPAND_SZ);
    Registry().PutDword(kSettings, "ProxyEnable", 1);
    userValues_ = Registry().contents().Export();
    WithIni("[Proxy]\nProxyServer=tarsel:8080\nProxyOverride=\nAutoConfigURL=\nProxyEnable=1\n");
    WithPage();
  }

  sim::SimRegistry& Registry() { return machine.registry(); }

  // A run of this identity that applies and is then killed: its dialog is never torn down while
  // the test looks, and the machine goes on as another process.
  void ApplyAndGetKilled(const platform::ProcessIdentity& who = kFirst) {
    machine.StartNewProcess(who);
    killed_.push_back(std::make_unique<CTarselDlg>());
    TarselDlgProbe::Ini(*killed_.back()).SetPath(kIni);
    ASSERT_EQ(killed_.back()->SetProxy(TRUE), TRUE);
    ASSERT_EQ(Registry().GetString(kSettings, "ProxyServer"), "tarsel:8080");
    machine.StartNewProcess(kSecond);
  }

  // The user's four values where they were, the record left as it is.
  void UserValuesByHand() {
    for (const platform::RegistryKeyContents& key : userValues_)
      for (const auto& [name, value] : key.values) Registry().Put(key.path, name, value);
  }

  // Every key and value as the user had them, with their types.
  bool UserValuesInPlace() { return Registry().contents().Export() == userValues_; }

  // A whole run of the next start: a click on Start, then on Cancel, which closes its browser.
  void NextStartClicksStart() {
    machine.messageBoxes.clear();
    machine.clickResults.clear();
    machine.QueueClick("ButtonStart");
    machine.QueueClick("ButtonCancel");
    AfxWinMain();
  }

  void TearDown() override {
    // The killed runs' objects go without their teardown touching the registry.
    for (auto& dialog : killed_) TarselDlgProbe::ForgetSwitch(*dialog);
    killed_.clear();
  }

  std::vector<platform::RegistryKeyContents> userValues_;
  std::vector<std::unique_ptr<CTarselDlg>> killed_;
};

// Where the run died, as what it left in the registry, and how the values come back.
TEST_F(ProxyRecoveryTest, WhereverARunDiedTheNextStartOrTheGuardianPutsTheUsersValuesBack) {
  struct Case {
    const char* what;
    std::function<void(ProxyRecoveryTest&)> leftBehind;  // after a switch that stood
  };
  const Case cases[] = {
      {"after the switch", [](ProxyRecoveryTest&) {}},
      {"after the record, before the values changed", [](ProxyRecoveryTest& t) { t.UserValuesByHand(); }},
      {"half-way through the put-back",
       [](ProxyRecoveryTest& t) { t.Registry().PutString(kSettings, "ProxyServer", "user:3128"); }},
      {"while the record was written, before its owner (nothing had changed yet)",
       [](ProxyRecoveryTest& t) {
         for (const char* name : {"OwnerProcessId", "OwnerStartTime", "OwnerBootId"})
           t.Registry().contents().RemoveValue(kRecord, name);
         t.UserValuesByHand();
       }},
  };
  for (const bool byTheGuardian : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (byTheGuardian ? ", by the guardian" : ", at the next start"));
      Registry().contents().Import(userValues_);
      ApplyAndGetKilled();
      ASSERT_TRUE(Registry().HasKey(kRecord));
      c.leftBehind(*this);

      if (byTheGuardian) {
        EXPECT_NE(machine.proxySwitch().Recover(), platform::RecoveryOutcome::kFailed);
      } else {
        NextStartClicksStart();
        EXPECT_EQ(machine.clickResults, (std::vector<std::optional<bool>>{true, true}));
        EXPECT_TRUE(machine.messageBoxes.empty());
      }
      EXPECT_TRUE(UserValuesInPlace());
      EXPECT_FALSE(Registry().HasKey("Software\\Tarsel"));
    }
  }
}

TEST_F(ProxyRecoveryTest, AValueTheUserChangedSinceStaysAsTheUserSetItAndALineNamesIt) {
  ApplyAndGetKilled();
  Registry().PutString(kSettings, "ProxyOverride", "*.changed-by-hand");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(machine.proxySwitch().Recover(), platform::RecoveryOutcome::kPutBack);
  const std::string said = ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(Registry().GetString(kSettings, "ProxyOverride"), "*.changed-by-hand");
  EXPECT_EQ(Registry().GetString(kSettings, "ProxyServer"), "user:3128");
  EXPECT_EQ(Registry().Get(kSettings, "AutoConfigURL"), platform::StringValue("%HOME%/wpad.dat", REG_EXPAND_SZ));
  EXPECT_THAT(said, HasSubstr("left as they are now"));
  EXPECT_THAT(said, HasSubstr("ProxyOverride"));
  EXPECT_FALSE(Registry().HasKey(kRecord));
}

TEST_F(ProxyRecoveryTest, ARunThatStillRunsKeepsItsRecordAndASecondStartIsRefused) {
  ApplyAndGetKilled();
  machine.runningProcesses.insert(kFirst.pid);
  const auto before = Registry().contents().Export();
  EXPECT_EQ(machine.proxySwitch().Recover(), platform::RecoveryOutcome::kNothingToDo);
  NextStartClicksStart();

  EXPECT_EQ(machine.clickResults, (std::vector<std::optional<bool>>{false, true}));
  ASSERT_EQ(machine.messageBoxes.size(), 1u);
  EXPECT_THAT(machine.messageBoxes[0].text, HasSubstr("another Tarsel"));
  EXPECT_EQ(Registry().contents().Export(), before);
}

TEST_F(ProxyRecoveryTest, AnOwnerFromAnEarlierBootHasGoneWhateverItsIdAndStartTime) {
  ApplyAndGetKilled();
  machine.bootId = "sim-boot-2";
  machine.StartNewProcess(kFirst);  // the same id and start time come round again
  EXPECT_EQ(machine.proxySwitch().Recover(), platform::RecoveryOutcome::kPutBack);
  EXPECT_TRUE(UserValuesInPlace());
}

// A record that does not read is never taken for none: the Start is refused with a box that
// names what is wrong, and every byte of the record and of the values stays as it was.
TEST_F(ProxyRecoveryTest, ARecordThatDoesNotReadRefusesTheStartAndStaysAsItWas) {
  struct Case {
    const char* what;
    std::function<void(sim::SimRegistry&)> damage;
    const char* said;
  };
  const Case cases[] = {
      {"its state missing", [](sim::SimRegistry& r) { r.contents().RemoveValue(kRecord, "Switch"); }, "missing"},
      {"its state of another type",
       [](sim::SimRegistry& r) { r.Put(kRecord, "Switch", platform::RegistryValue{REG_BINARY, {1, 2}}); },
       "not one text"},
      {"its state cut short",
       [](sim::SimRegistry& r) { r.PutString(kRecord, "Switch", "tarsel-switch 1;place store;c ProxyServer =%3"); },
       "does not read"},
      {"a newer Tarsel's record",
       [](sim::SimRegistry& r) { r.PutString(kRecord, "Switch", "tarsel-switch 7;place store"); }, "newer Tarsel"},
      {"an owner that does not read", [](sim::SimRegistry& r) { r.PutString(kRecord, "OwnerProcessId", "4242"); },
       "owner"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Registry().contents().Import(userValues_);
    ApplyAndGetKilled();
    c.damage(Registry());
    const auto before = Registry().contents().Export();

    EXPECT_EQ(machine.proxySwitch().Recover(), platform::RecoveryOutcome::kFailed);
    NextStartClicksStart();

    EXPECT_EQ(machine.clickResults, (std::vector<std::optional<bool>>{false, true}));
    EXPECT_EQ(machine.browser().Count("CoCreateInstance"), 0);
    ASSERT_EQ(machine.messageBoxes.size(), 1u);
    EXPECT_THAT(machine.messageBoxes[0].text, HasSubstr("record of an earlier switch"));
    EXPECT_THAT(machine.messageBoxes[0].text, HasSubstr(c.said));
    EXPECT_EQ(Registry().contents().Export(), before);
  }
}

// A dead run's record that cannot be put back now (its place refuses) is not taken over: the
// Start is refused and the record stays for a later try, which then puts it back.
TEST_F(ProxyRecoveryTest, ADeadRunsRecordThatCannotBePutBackIsNeverTakenOver) {
  ApplyAndGetKilled();
  const auto before = Registry().contents().Export();
  machine.proxyPlaceRefuses = true;
  NextStartClicksStart();
  EXPECT_EQ(machine.clickResults, (std::vector<std::optional<bool>>{false, true}));
  ASSERT_EQ(machine.messageBoxes.size(), 1u);
  EXPECT_THAT(machine.messageBoxes[0].text, HasSubstr("cannot be put back"));
  EXPECT_EQ(Registry().contents().Export(), before);

  machine.proxyPlaceRefuses = false;
  machine.StartNewProcess({7171, 7, {}});
  NextStartClicksStart();
  EXPECT_EQ(machine.clickResults, (std::vector<std::optional<bool>>{true, true}));
  EXPECT_TRUE(UserValuesInPlace());
}

// An earlier Tarsel kept its own copy of the four values; an upgrade must not lose them.
TEST_F(ProxyRecoveryTest, AnEarlierTarselsCopyOfTheValuesIsPutBackExactlyThenRemoved) {
  Registry().PutString(kSettings, "ProxyServer", "tarsel:8080");
  Registry().PutString(kSettings, "AutoConfigURL", "");
  Registry().PutString(kEarlierRecord, "ProxyServer", "user:3128");
  Registry().PutString(kEarlierRecord, "ProxyOverride", "<local>");
  Registry().PutString(kEarlierRecord, "AutoConfigURL", "%HOME%/wpad.dat", REG_EXPAND_SZ);
  Registry().PutDword(kEarlierRecord, "ProxyEnable", 1);
  HKEY key = nullptr;
  ASSERT_EQ(machine.store().OpenKey(HKEY_CURRENT_USER, kEarlierRecord, KEY_READ | KEY_WRITE, false, &key),
            ERROR_SUCCESS);
  ASSERT_TRUE(platform::WriteRecordOwner(machine.store(), key, {kFirst.pid, kFirst.startTime, "sim-boot-1"}));
  machine.store().CloseKey(key);

  machine.StartNewProcess(kSecond);
  machine.runningProcesses.insert(kFirst.pid);
  EXPECT_EQ(machine.proxySwitch().Recover(), platform::RecoveryOutcome::kNothingToDo);
  EXPECT_EQ(Registry().GetString(kSettings, "ProxyServer"), "tarsel:8080");

  machine.runningProcesses.clear();
  EXPECT_EQ(machine.proxySwitch().Recover(), platform::RecoveryOutcome::kPutBack);
  EXPECT_TRUE(UserValuesInPlace());
}

}  // namespace
