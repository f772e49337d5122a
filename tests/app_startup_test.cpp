// Whole runs of the program on the simulated machine: start-up, the settings that dress the
// dialog, the clicks and commands that must leave it open, and what ends it.
#include <gtest/gtest.h>

#include "sim_fixture.h"

namespace {

// Plays whole runs of the program against a machine that only records what happens, then compares
// the records with exact expectations. Each test lays out the settings and page files, queues the
// user's input, calls RunProgram, and reads the message boxes, window calls, journal and dialog
// state left behind. Input has to be queued before RunProgram, which returns only when the run is
// over. State that matters in mid-run is sampled by a lambda queued between two inputs. Tests that
// run the program more than once clear the shared machine's records in between.
const std::string kIniMissingText =
    "The INI file, C:\\Tools\\Tarsel.ini, was not found.\n\n"
    "Please check to make sure C:\\Tools\\Tarsel.ini exists, or the correct INI was specified in the command line "
    "argument /INI=\"...\".";
// String 1003 with both %1 places filled by the default page path. An empty DialogHTMLFile is not
// a full path, so ResolveHtmlFile falls back to Tarsel.html beside the program.
const std::string kPageMissingText =
    "The HTML file, C:\\Tools\\Tarsel.html, was not found.\n\nPlease check to make sure C:\\Tools\\Tarsel.html exists.";

using StartupTest = SimTest;

TEST_F(StartupTest, MissingSettingsFileTellsTheUserAndNeverEntersTheLoop) {
  WithPage();
  RunProgram();

  ASSERT_EQ(machine.messageBoxes.size(), 1u);
  const auto& box = machine.messageBoxes[0];
  EXPECT_EQ(box.text, kIniMissingText);
  EXPECT_EQ(box.caption, "Tarsel");
  // LocateIniFile passes MB_OK alone; the exclamation icon is added on the way to the box.
  EXPECT_EQ(box.type, MB_OK | MB_ICONEXCLAMATION);
  EXPECT_EQ(box.owner, Dialog().hwnd);
  EXPECT_EQ(machine.modalLoopsRun, 0);
  // The dialog is ended during its own start-up, so it has an end code although no modal loop ran.
  EXPECT_EQ(Dialog().endCode, IDCANCEL);
  EXPECT_TRUE(SettingsRead().empty());
  EXPECT_TRUE(machine.windowPosCalls.empty());
  EXPECT_EQ(Count("SetWindowText("), 0);
  EXPECT_EQ(Dialog().navigations.size(), 1u);  // the placeholder only
  ExpectTornDownOnce();
}

TEST_F(StartupTest, MissingPageFileTellsTheUserAfterReadingOnlyThePageSetting) {
  WithIni("");
  RunProgram();

  ASSERT_EQ(machine.messageBoxes.size(), 1u);
  EXPECT_EQ(machine.messageBoxes[0].text, kPageMissingText);
  EXPECT_EQ(machine.messageBoxes[0].caption, "Tarsel");
  // The page setting is read first because it decides which file must exist. The missing page then
  // stops the start-up before the four window settings are read.
  EXPECT_EQ(SettingsRead(), (std::vector<std::string>{"General, DialogHTMLFile"}));
  EXPECT_EQ(machine.modalLoopsRun, 0);
  EXPECT_TRUE(machine.windowPosCalls.empty());
  ExpectTornDownOnce();
}

TEST_F(StartupTest, EmptySettingsFileGivesATopmostDialogOfTemplateSizeCaptionedTarsel) {
  WithIni("");
  WithPage();
  machine.QueueCloseBox();
  RunProgram();

  EXPECT_TRUE(machine.messageBoxes.empty());
  // A missing AlwaysOnTop reads like TRUE, which gives the one topmost call; without a width and
  // height there is no second call for the size.
  ASSERT_EQ(machine.windowPosCalls.size(), 1u);
  const auto& pos = machine.windowPosCalls[0];
  EXPECT_EQ(pos.insertAfter, HWND_TOPMOST);
  EXPECT_EQ(pos.flags, 0x13u);
  EXPECT_EQ(Dialog().caption, "Tarsel");
  EXPECT_EQ(Dialog().navigations,
            (std::vector<std::string>{"res://C:\\Tools\\Tarsel.exe/104", "C:\\Tools\\Tarsel.html"}));
  // The whole list is compared, so a setting read in addition or in another order fails here.
  EXPECT_EQ(SettingsRead(), (std::vector<std::string>{"General, DialogHTMLFile", "General, AlwaysOnTop",
                                                      "General, DialogWidth", "General, DialogHeight",
                                                      "General, DialogTitle"}));
  EXPECT_EQ(Dialog().endCode, IDCANCEL);
  EXPECT_FALSE(machine.stalled);
  ExpectTornDownOnce();
}

TEST_F(StartupTest, WindowSettingsDressTheDialog) {
  struct Case {
    const char* name;
    const char* ini;
    bool topmost;
    // nullopt means that no sizing call may be made at all.
    std::optional<std::pair<int, int>> size;
    const char* caption;
  };
  // The cases follow CIniFile's conventions. GetBool accepts only the word TRUE, so AlwaysOnTop=1
  // gives false. GetString matches without case, so a title of "true" gives the default "Tarsel",
  // while FALSE gives an empty caption.
  const Case cases[] = {
      {"size applied", "[General]\nDialogWidth=600\nDialogHeight=400\n", true, std::pair{600, 400}, "Tarsel"},
      {"width alone changes nothing", "[General]\nDialogWidth=600\n", true, std::nullopt, "Tarsel"},
      {"negative counts as non-zero", "[General]\nDialogWidth=-5\nDialogHeight=300\n", true, std::pair{-5, 300},
       "Tarsel"},
      {"not on top", "[General]\nAlwaysOnTop=FALSE\n", false, std::nullopt, "Tarsel"},
      {"on top only for TRUE", "[General]\nAlwaysOnTop=1\n", false, std::nullopt, "Tarsel"},
      {"FALSE title is empty", "[General]\nDialogTitle=FALSE\n", true, std::nullopt, ""},
      {"TRUE title is the default", "[General]\nDialogTitle=true\n", true, std::nullopt, "Tarsel"},
      {"quoted title", "[general]\ndialogtitle = \"My Proxy\"\n", true, std::nullopt, "My Proxy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::Machine& m = machine;
    // All cases share one machine, so files and records of the previous case must go first;
    // otherwise its window calls would be counted again.
    m.files.clear();
    m.windowPosCalls.clear();
    m.windows.clear();
    m.journal.clear();
    WithIni(c.ini);
    WithPage();
    m.QueueCloseBox();
    RunProgram();

    // Serves both as the index of the next expected call and as the running total. With "size
    // applied" the topmost call is number 0, the sizing call number 1, and the total 2; with "not
    // on top" it stays 0.
    std::size_t expectedCalls = 0;
    if (c.topmost) {
      ASSERT_GT(m.windowPosCalls.size(), expectedCalls);
      EXPECT_EQ(m.windowPosCalls[expectedCalls].insertAfter, HWND_TOPMOST);
      EXPECT_EQ(m.windowPosCalls[expectedCalls].flags, 0x13u);
      ++expectedCalls;
    }
    if (c.size) {
      ASSERT_GT(m.windowPosCalls.size(), expectedCalls);
      const auto& pos = m.windowPosCalls[expectedCalls];
      EXPECT_EQ(pos.insertAfter, nullptr);
      EXPECT_EQ(pos.x, 0);
      EXPECT_EQ(pos.y, 0);
      EXPECT_EQ(pos.cx, c.size->first);
      EXPECT_EQ(pos.cy, c.size->second);
      EXPECT_EQ(pos.flags, 0x16u);
      ++expectedCalls;
    }
    EXPECT_EQ(m.windowPosCalls.size(), expectedCalls);
    EXPECT_EQ(Dialog().topmost, c.topmost);
    EXPECT_EQ(Dialog().caption, c.caption);
  }
}

TEST_F(StartupTest, OkClicksAndTheOkCommandLeaveTheDialogOpen) {
  WithIni("");
  WithPage();
  machine.QueueClick("ButtonOK");
  machine.QueueClick("buttonok");       // another letter case is another id
  machine.QueueClick("ButtonOKLabel");  // a child element inside the OK element
  machine.QueueClick("");               // an element without an id
  // The command does not come through the page, so the five inputs leave only four click results.
  machine.QueueCommand(IDOK);
  bool openBeforeClose = false;
  // Sampled before the close box is handled, since after the run the end code is set in any case.
  machine.Queue([&] { openBeforeClose = !Dialog().endCode.has_value(); });
  machine.QueueCloseBox();
  RunProgram();

  EXPECT_TRUE(openBeforeClose);
  // The OK handler answers true; clicks that match no entry are left to the page (true too).
  EXPECT_EQ(machine.clickResults, (std::vector<std::optional<bool>>{true, true, true, true}));
  EXPECT_EQ(Dialog().endCode, IDCANCEL);
  EXPECT_FALSE(machine.stalled);
  ExpectTornDownOnce();
}

// The page holds back, for the dialog's answer, only the clicks on the elements the event map
// names; every other click, and every other kind of event, is left to the page untouched.
TEST_F(StartupTest, ThePageAsksOnlyAboutClicksOnTheElementsTheEventMapNames) {
  WithIni("");
  WithPage();
  std::vector<std::string> clicks, others;
  // The page's site is asked while the dialog is running, from inside the queue.
  machine.Queue([&] {
    clicks = Dialog().site->HtmlEventElementIds(DISPID_HTMLELEMENT_ONCLICK);
    others = Dialog().site->HtmlEventElementIds(DISPID_ONQUIT);
  });
  machine.QueueCloseBox();
  RunProgram();
  EXPECT_EQ(clicks, (std::vector<std::string>{"ButtonOK", "ButtonCancel", "ButtonStart"}));
  EXPECT_TRUE(others.empty());
}

TEST_F(StartupTest, CancelCommandsEndTheDialogWithCancel) {
  // Naming std::function gives the three lambdas one common type, which the braced list needs. The
  // last case sets low bits in the command, as Windows may do: 0xF063 must still count as
  // SC_CLOSE, 0xF060.
  for (auto end : {std::function<void()>([&] { machine.QueueCloseBox(); }),
                   std::function<void()>([&] { machine.QueueCommand(IDCANCEL); }),
                   std::function<void()>([&] { machine.QueueSysCommand(SC_CLOSE | 0x3); })}) {
    machine.windows.clear();
    machine.journal.clear();
    WithIni("");
    WithPage();
    // Only queues the input; the dialog ends later, inside RunProgram.
    end();
    RunProgram();
    EXPECT_EQ(Dialog().endCode, IDCANCEL);
    EXPECT_FALSE(machine.stalled);
    ExpectTornDownOnce();
  }
}

TEST_F(StartupTest, MinimizeSystemCommandMinimizesWithoutEnding) {
  WithIni("");
  WithPage();
  machine.QueueSysCommand(SC_MINIMIZE);
  bool stillOpen = false;
  machine.Queue([&] { stillOpen = Dialog().minimized && !Dialog().endCode; });
  machine.QueueCloseBox();
  RunProgram();
  EXPECT_TRUE(stillOpen);
}

TEST_F(StartupTest, PageViewThatCannotBeMadeEndsTheStartUpCleanly) {
  WithIni("");
  WithPage();
  machine.failHtmlView = true;
  // Capturing has to start before the run and be collected right after it, because the failure is
  // reported on stderr and not in a message box.
  testing::internal::CaptureStderr();
  RunProgram();
  const std::string err = testing::internal::GetCapturedStderr();

  // The line is named after the program file (C:\Tools\Tarsel.exe), as the application knows it.
  EXPECT_NE(err.find("Tarsel: the page view could not be created"), std::string::npos);
  EXPECT_TRUE(machine.messageBoxes.empty());
  // The page view is made before the settings are looked at, so its failure leaves them unread.
  EXPECT_TRUE(SettingsRead().empty());
  EXPECT_EQ(Count("Navigate("), 0);
  EXPECT_EQ(machine.modalLoopsRun, 0);
  ExpectTornDownOnce();
}

TEST_F(StartupTest, SystemMenuAndIconsAreSetUp) {
  WithIni("");
  WithPage();
  machine.QueueCloseBox();
  RunProgram();
  ASSERT_EQ(Dialog().systemMenu.size(), 2u);
  EXPECT_EQ(Dialog().systemMenu[0].flags, MF_SEPARATOR);
  EXPECT_EQ(Dialog().systemMenu[1].flags, MF_STRING);
  EXPECT_EQ(Dialog().systemMenu[1].id, IDM_ABOUTBOX);
  EXPECT_EQ(Dialog().systemMenu[1].text, "&About Tarsel...");
  // Checked before the comparison below, which two null handles would also pass.
  EXPECT_NE(Dialog().bigIcon, nullptr);
  EXPECT_EQ(Dialog().bigIcon, Dialog().smallIcon);
}

}  // namespace
