// A fresh simulated machine per test, with Tarsel installed at C:\Tools.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "framework/win_app.h"
#include "platform/com_runtime.h"
#include "platform/sim/machine.h"
#include "res/resource.h"

class SimTest : public ::testing::Test {
 protected:
  static constexpr const char* kIni = "C:\\Tools\\Tarsel.ini";
  static constexpr const char* kPage = "C:\\Tools\\Tarsel.html";

  sim::Machine machine;

  void SetUp() override { machine.modulePath = "C:\\Tools\\Tarsel.exe"; }

  void WithIni(const std::string& text) { machine.AddFile(kIni, text); }
  void WithPage() { machine.AddFile(kPage, "<html><body><button id=\"ButtonStart\">Start</button></body></html>"); }

  // One whole run of the program, from the application's start to its end.
  void RunProgram() { AfxWinMain(); }

  sim::Window& Dialog() {
    sim::Window* w = machine.WindowByTemplate(IDD_TARSEL_DIALOG);
    EXPECT_NE(w, nullptr);
    return *w;
  }

  // The profile reads the program made, as "section/key", in order.
  std::vector<std::string> SettingsRead() const {
    std::vector<std::string> reads;
    const std::string prefix = "GetPrivateProfileStringA(";
    for (const auto& line : machine.journal)
      if (line.rfind(prefix, 0) == 0) reads.push_back(line.substr(prefix.size(), line.find(')') - prefix.size()));
    return reads;
  }

  int Count(const std::string& journalLinePrefix) const {
    int n = 0;
    for (const auto& line : machine.journal) n += line.rfind(journalLinePrefix, 0) == 0 ? 1 : 0;
    return n;
  }

  // The teardown ran exactly once: the apartment was left and the sink is gone.
  void ExpectTornDownOnce() {
    EXPECT_EQ(platform::ApartmentDepth(), 0);
    EXPECT_EQ(CCmdTarget::LiveAutomationObjects(), 0);
    EXPECT_EQ(Count("DestroyWindow(102)"), 1);
  }
};
