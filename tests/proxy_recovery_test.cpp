// The saved set kept in the registry: a Tarsel killed after its apply leaves the user's values
// there, and the next start puts them back; a Tarsel still running keeps its own.
#include <gtest/gtest.h>

#include <gmock/gmock.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/sim/sim_browser.h"
#include "platform/sim/sim_registry.h"
#include "proxy/saved_proxy_store.h"
#include "sim_fixture.h"
#include "tarsel_dlg_probe.h"

namespace {

using sim::RegistryOp;

constexpr const char* kSettings = sim::kInternetSettingsPath;
const platform::ProcessIdentity kFirst{4242, 1, {}};
const platform::ProcessIdentity kSecond{5151, 2, {}};
const platform::ProcessIdentity kThird{6161, 3, {}};

class ProxyRecoveryTest : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    machine.process = kFirst;
    Registry().PutString(kSettings, "ProxyServer", "user:3128");
    Registry().PutString(kSettings, "ProxyOverride", "<local>");
    Registry().PutString(kSettings, "AutoConfigURL", "http://wpad/wpad.dat");
    Registry().PutDword(kSettings, "ProxyEnable", 1);
    machine.AddFile(kIni, "[Proxy]\nProxyServer=tarsel:8080\nProxyOverride=\nAutoConfigURL=\nProxyEnable=1\n");
  }

  sim::SimRegistry& Registry() { return machine.registry(); }

  // A Tarsel of this identity that applies and is then killed: its dialog is not torn down
  // while the test looks (only when the test is over, so the machine's counters balance).
  void ApplyAndGetKilled(const platform::ProcessIdentity& who) {
    machine.process = who;
    killed_.push_back(std::make_unique<CTarselDlg>());
    TarselDlgProbe::Ini(*killed_.back()).SetPath(kIni);
    ASSERT_EQ(killed_.back()->SetProxy(TRUE), TRUE);
  }

  bool UserValuesInPlace() {
    return Registry().GetString(kSettings, "ProxyServer") == "user:3128" &&
           Registry().GetString(kSettings, "ProxyOverride") == "<local>" &&
           Registry().GetString(kSettings, "AutoConfigURL") == "http://wpad/wpad.dat" &&
           Registry().GetDword(kSettings, "ProxyEnable") == 1u;
  }
  bool TarselValuesInPlace() { return Registry().GetString(kSettings, "ProxyServer") == "tarsel:8080"; }

  std::vector<std::unique_ptr<CTarselDlg>> killed_;
};

TEST_F(ProxyRecoveryTest, AKilledRunLeavesTheSavedSetAndTheNextStartPutsItBack) {
  ApplyAndGetKilled(kFirst);
  EXPECT_TRUE(TarselValuesInPlace());
  ASSERT_TRUE(Registry().HasKey(kSavedProxyKey));
  EXPECT_EQ(Registry().GetString(kSavedProxyKey, "ProxyServer"), "user:3128");
  EXPECT_EQ(Registry().GetDword(kSavedProxyKey, "OwnerProcessId"), kFirst.pid);

  // The next Tarsel starts; the first is gone.
  machine.process = kSecond;
  WithIni("");
  WithPage();
  machine.QueueCloseBox();
  RunProgram();

  EXPECT_TRUE(UserValuesInPlace());
  EXPECT_FALSE(Registry().HasKey(kSavedProxyKey));
  // The values were back before the dialog was made.
  std::size_t restored = 0, dialog = 0;
  for (std::size_t i = 0; i < machine.journal.size(); ++i) {
    if (machine.journal[i].find("RegSetValueExA([" + std::string(kSettings) + "], \"ProxyEnable\"") !=
            std::string::npos &&
        !restored) {
      restored = i + 1;
    }
    if (machine.journal[i].rfind("CreateDialogWindow(", 0) == 0 && !dialog) dialog = i + 1;
  }
  EXPECT_GT(restored, 0u);
  EXPECT_LT(restored, dialog);
}

TEST_F(ProxyRecoveryTest, ASavedSetWhoseOwnerStillRunsIsLeftAlone) {
  ApplyAndGetKilled(kFirst);  // here: it keeps running
  machine.runningProcesses.insert(kFirst.pid);
  const auto before = Registry().contents().Export();

  machine.process = kSecond;
  Registry().ClearLog();
  EXPECT_EQ(RecoverSavedProxy(), CrashRecoveryOutcome::kNothingToDo);

  EXPECT_EQ(Registry().contents().Export(), before);
  for (const auto& call : Registry().calls()) {
    EXPECT_NE(call.op, RegistryOp::SetValue);
    EXPECT_NE(call.op, RegistryOp::DeleteKey);
  }
}

TEST_F(ProxyRecoveryTest, TheSavedSetIsWrittenBeforeTheFirstValueChangesAndItsOwnerLast) {
  Registry().ClearLog();
  CTarselDlg dlg;
  TarselDlgProbe::Ini(dlg).SetPath(kIni);
  dlg.SetProxy(TRUE);

  std::vector<std::string> writes;
  for (const auto& call : Registry().calls()) {
    if (call.op == RegistryOp::SetValue)
      writes.push_back((call.keyPath == kSavedProxyKey ? "saved " : "settings ") + call.name);
  }
  EXPECT_EQ(writes, (std::vector<std::string>{"saved ProxyServer", "saved ProxyOverride", "saved AutoConfigURL",
                                              "saved ProxyEnable", "saved OwnerProcessId", "saved OwnerStartTime",
                                              "saved OwnerBootId",
                                              "settings ProxyServer", "settings ProxyOverride",
                                              "settings AutoConfigURL", "settings ProxyEnable"}));
  // The Internet Settings key was read before anything was written.
  const auto& calls = Registry().calls();
  auto firstWrite =
      std::find_if(calls.begin(), calls.end(), [](const auto& c) { return c.op == RegistryOp::SetValue; });
  int readsBefore = 0;
  for (auto it = calls.begin(); it != firstWrite; ++it) {
    readsBefore += it->op == RegistryOp::QueryValue && it->keyPath == kSettings ? 1 : 0;
  }
  EXPECT_EQ(readsBefore, 4);
}

TEST_F(ProxyRecoveryTest, TheRestoreRemovesTheSavedSet) {
  {
    CTarselDlg dlg;
    TarselDlgProbe::Ini(dlg).SetPath(kIni);
    dlg.SetProxy(TRUE);
    EXPECT_TRUE(Registry().HasKey(kSavedProxyKey));
  }
  EXPECT_TRUE(UserValuesInPlace());
  EXPECT_FALSE(Registry().HasKey(kSavedProxyKey));
}

TEST_F(ProxyRecoveryTest, ARestoreThatCannotOpenTheKeyLeavesTheSavedSetForTheNextStart) {
  {
    CTarselDlg dlg;
    TarselDlgProbe::Ini(dlg).SetPath(kIni);
    dlg.SetProxy(TRUE);
    Registry().FailOpen(kSettings);
  }
  EXPECT_TRUE(TarselValuesInPlace());
  EXPECT_TRUE(Registry().HasKey(kSavedProxyKey));

  Registry().ClearFailures();
  machine.process = kSecond;
  EXPECT_EQ(RecoverSavedProxy(), CrashRecoveryOutcome::kPutBack);
  EXPECT_TRUE(UserValuesInPlace());
  EXPECT_FALSE(Registry().HasKey(kSavedProxyKey));
}

TEST_F(ProxyRecoveryTest, ASavedSetCutShortBeforeItsOwnerIsDroppedWithoutWriting) {
  // Killed while writing the saved set: the values had not been changed yet.
  Registry().PutString(kSavedProxyKey, "ProxyServer", "user:3128");
  Registry().PutString(kSavedProxyKey, "ProxyOverride", "<loc");
  Registry().ClearLog();
  EXPECT_EQ(RecoverSavedProxy(), CrashRecoveryOutcome::kNothingToDo);
  EXPECT_TRUE(UserValuesInPlace());
  EXPECT_FALSE(Registry().HasKey(kSavedProxyKey));
  for (const auto& call : Registry().calls()) EXPECT_NE(call.op, RegistryOp::SetValue);
}

TEST_F(ProxyRecoveryTest, NothingSavedNothingDone) {
  Registry().ClearLog();
  EXPECT_EQ(RecoverSavedProxy(), CrashRecoveryOutcome::kNothingToDo);
  ASSERT_EQ(Registry().calls().size(), 1u);
  EXPECT_EQ(Registry().calls()[0].op, RegistryOp::OpenKey);
  EXPECT_EQ(Registry().calls()[0].status, ERROR_FILE_NOT_FOUND);
}

TEST_F(ProxyRecoveryTest, ASecondTarselNeverTakesTheFirstOnesValuesForTheUsers) {
  // The first Tarsel applies and keeps running; a second one starts and applies too.
  auto first = std::make_unique<CTarselDlg>();
  TarselDlgProbe::Ini(*first).SetPath(kIni);
  first->SetProxy(TRUE);
  machine.runningProcesses.insert(kFirst.pid);

  machine.process = kSecond;
  machine.runningProcesses.insert(kSecond.pid);
  RecoverSavedProxy();
  EXPECT_TRUE(TarselValuesInPlace());
  auto second = std::make_unique<CTarselDlg>();
  TarselDlgProbe::Ini(*second).SetPath(kIni);
  second->SetProxy(TRUE);
  EXPECT_EQ(TarselDlgProbe::SavedProxy(*second).values[0].AsText(), "user:3128");
  EXPECT_EQ(Registry().GetDword(kSavedProxyKey, "OwnerProcessId"), kFirst.pid);

  // The second ends first: the user's values, and the first one's saved set stays its own.
  second.reset();
  EXPECT_TRUE(UserValuesInPlace());
  EXPECT_TRUE(Registry().HasKey(kSavedProxyKey));

  machine.process = kFirst;
  first.reset();
  EXPECT_TRUE(UserValuesInPlace());
  EXPECT_FALSE(Registry().HasKey(kSavedProxyKey));
}

TEST_F(ProxyRecoveryTest, ASavedSetOfATarselThatDiedMeanwhileIsTakenOverByTheNextApply) {
  ApplyAndGetKilled(kFirst);
  // A second Tarsel that was already running (so it did not recover at its start) applies.
  machine.process = kSecond;
  {
    CTarselDlg dlg;
    TarselDlgProbe::Ini(dlg).SetPath(kIni);
    dlg.SetProxy(TRUE);
    EXPECT_EQ(Registry().GetDword(kSavedProxyKey, "OwnerProcessId"), kSecond.pid);
  }
  EXPECT_TRUE(UserValuesInPlace());
  EXPECT_FALSE(Registry().HasKey(kSavedProxyKey));

  // Nothing is left for a later start.
  machine.process = kThird;
  Registry().ClearLog();
  RecoverSavedProxy();
  EXPECT_EQ(Registry().calls().size(), 1u);
}

TEST_F(ProxyRecoveryTest, ARecordThatCannotBeWrittenWholeStopsTheSwitchAndTheStart) {
  // Seen on a nearly full disk: one part of the record fails. The values must then stay the
  // user's, the record must not count, and no browser may start with a proxy not asked for.
  for (const char* part : {"ProxyServer", "ProxyOverride", "AutoConfigURL", "ProxyEnable", "OwnerProcessId",
                           "OwnerStartTime", "OwnerBootId"}) {
    SCOPED_TRACE(part);
    Registry().ClearFailures();
    Registry().FailWritesOf(part, kSavedProxyKey);
    machine.messageBoxes.clear();
    machine.clickResults.clear();
    Registry().ClearLog();
    WithPage();
    machine.QueueClick("ButtonStart");
    machine.QueueCloseBox();
    RunProgram();

    EXPECT_TRUE(UserValuesInPlace());
    for (const auto& call : Registry().CallsOn(kSettings)) EXPECT_NE(call.op, RegistryOp::SetValue);
    EXPECT_FALSE(Registry().HasKey(kSavedProxyKey));
    EXPECT_FALSE(Registry().HasKey("Software\\Tarsel"));
    EXPECT_EQ(machine.clickResults, (std::vector<std::optional<bool>>{false}));
    EXPECT_EQ(machine.browser().LiveBrowsers(), 0);
    ASSERT_EQ(machine.messageBoxes.size(), 1u);
    EXPECT_THAT(machine.messageBoxes[0].text, ::testing::HasSubstr("could not switch your proxy settings"));
    EXPECT_THAT(machine.messageBoxes[0].text, ::testing::HasSubstr(kSavedProxyKey));
  }
}

TEST_F(ProxyRecoveryTest, AValueMissingFromARecordIsNeverWrittenBackAsEmpty) {
  ApplyAndGetKilled(kFirst);
  Registry().contents().RemoveValue(kSavedProxyKey, "ProxyOverride");
  EXPECT_EQ(ReadSavedProxy().state, SavedProxyRead::Damaged);

  machine.process = kSecond;
  Registry().ClearLog();
  EXPECT_EQ(RecoverSavedProxy(), CrashRecoveryOutcome::kFailed);
  for (const auto& call : Registry().CallsOn(kSettings)) EXPECT_NE(call.op, RegistryOp::SetValue);
  EXPECT_TRUE(TarselValuesInPlace());
  EXPECT_TRUE(Registry().HasKey(kSavedProxyKey));
}

TEST_F(ProxyRecoveryTest, ARecordThatCannotBeWrittenBackStaysAndIsReportedAsFailed) {
  // The guardian tells the user from this outcome alone whether the values are back.
  ApplyAndGetKilled(kFirst);
  machine.process = kSecond;
  for (const char* key : {kSavedProxyKey, kSettings}) {
    SCOPED_TRACE(key);
    Registry().ClearFailures();
    Registry().FailOpen(key);
    EXPECT_EQ(RecoverSavedProxy(), CrashRecoveryOutcome::kFailed);
    EXPECT_TRUE(TarselValuesInPlace());
    EXPECT_TRUE(Registry().HasKey(kSavedProxyKey));
  }
  // Where the values are written when their key closes, a refused closing is no put-back.
  Registry().ClearFailures();
  Registry().FailClose(kSettings);
  EXPECT_EQ(RecoverSavedProxy(), CrashRecoveryOutcome::kFailed);
  EXPECT_TRUE(Registry().HasKey(kSavedProxyKey));
}

TEST_F(ProxyRecoveryTest, AnOwnerFromAnEarlierBootHasGoneWhateverItsIdAndStartTime) {
  ApplyAndGetKilled(kFirst);
  EXPECT_EQ(Registry().GetString(kSavedProxyKey, "OwnerBootId"), "sim-boot-1");
  // After a reboot a process with the same id and start time runs again.
  machine.bootId = "sim-boot-2";
  machine.runningProcesses.insert(kFirst.pid);
  machine.process = kFirst;
  EXPECT_EQ(RecoverSavedProxy(), CrashRecoveryOutcome::kPutBack);
  EXPECT_TRUE(UserValuesInPlace());
  EXPECT_FALSE(Registry().HasKey(kSavedProxyKey));
}

TEST_F(ProxyRecoveryTest, TarselsOwnKeyGoesWithTheRecordUnlessItHoldsMore) {
  struct Case {
    const char* what;
    std::function<void()> more;
    bool keyStays;
  };
  const Case cases[] = {
      {"nothing else", [] {}, false},
      {"a value", [&] { Registry().PutString("Software\\Tarsel", "Other", "x"); }, true},
      {"another key", [&] { Registry().CreateKey("Software\\Tarsel\\DesktopState"); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Registry().RemoveKey("Software\\Tarsel\\DesktopState");
    Registry().RemoveKey("Software\\Tarsel");
    {
      CTarselDlg dlg;
      TarselDlgProbe::Ini(dlg).SetPath(kIni);
      ASSERT_EQ(dlg.SetProxy(TRUE), TRUE);
      c.more();
    }
    EXPECT_TRUE(UserValuesInPlace());
    EXPECT_FALSE(Registry().HasKey(kSavedProxyKey));
    EXPECT_EQ(Registry().HasKey("Software\\Tarsel"), c.keyStays);
  }
}

}  // namespace
