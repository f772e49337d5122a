// Whole runs on the simulated machine: the About entry of the control dialog's system menu, the
// About box it opens, and the system commands that keep their default behaviour.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/resources.h"
#include "res/tarsel_resources.h"
#include "sim_fixture.h"

namespace {

// What the user can see of the control dialog; an About box must leave all of it as it was.
struct DialogState {
  std::string caption;
  bool topmost, visible, minimized, destroyed, modalEnded;
  int width, height;
  HICON bigIcon, smallIcon;
  size_t menuEntries, navigations;
  bool operator==(const DialogState&) const = default;
};

DialogState StateOf(const sim::Window& w) {
  return {w.caption, w.topmost,   w.visible,   w.minimized,         w.destroyed,          w.modalEnded,
          w.width,   w.height,    w.bigIcon,   w.smallIcon,         w.systemMenu.size(),  w.navigations.size()};
}

class AboutBoxTest : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    WithIni("");
    WithPage();
    previousModule_ = platform::GetResourceModule();
  }
  void TearDown() override { platform::SetResourceModule(previousModule_); }

  // The About boxes opened during the run, in order.
  std::vector<sim::Window*> AboutBoxes() {
    std::vector<sim::Window*> boxes;
    for (auto& w : machine.windows)
      if (w->templateId == IDD_ABOUTBOX) boxes.push_back(w.get());
    return boxes;
  }

  // Notes the control dialog's state at this point of the run.
  void QueueSnapshot(std::vector<DialogState>& into) {
    machine.Queue([this, &into] { into.push_back(StateOf(*machine.WindowByTemplate(IDD_TARSEL_DIALOG))); });
  }

  // Runs with a copy of the program's resources whose About string is changed or removed.
  void UseAboutString(std::optional<std::string_view> text) {
    module_ = TarselResources();
    std::erase_if(module_.strings, [](const platform::StringEntry& e) { return e.id == IDS_ABOUTBOX; });
    if (text) module_.strings.push_back({IDS_ABOUTBOX, *text});
    platform::SetResourceModule(&module_);
  }

 private:
  const platform::ResourceModule* previousModule_ = nullptr;
  platform::ResourceModule module_;
};

TEST_F(AboutBoxTest, SystemMenuGetsASeparatorThenTheAboutEntry) {
  machine.QueueCloseBox();
  RunProgram();

  const auto& menu = Dialog().systemMenu;
  ASSERT_EQ(menu.size(), 2u);
  EXPECT_EQ(menu[0].flags, MF_SEPARATOR);
  EXPECT_EQ(menu[0].id, 0u);
  EXPECT_EQ(menu[0].text, "");
  EXPECT_EQ(menu[1].flags, MF_STRING);
  EXPECT_EQ(menu[1].id, IDM_ABOUTBOX);
  EXPECT_EQ(menu[1].text, "&About Tarsel...");
}

TEST_F(AboutBoxTest, NoAboutTextOrNoSystemMenuAddsNoEntries) {
  struct Case {
    const char* name;
    std::optional<std::string_view> text;  // nullopt: no string 101 at all
    bool hasSystemMenu;
  };
  const Case cases[] = {
      {"string missing", std::nullopt, true},
      {"string empty", "", true},
      {"no system menu", "&About Tarsel...", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::Machine run;  // a fresh machine for each case
    run.modulePath = "C:\\Tools\\Tarsel.exe";
    run.AddFile(kIni, "");
    run.AddFile(kPage, "<html><body></body></html>");
    run.hasSystemMenu = c.hasSystemMenu;
    UseAboutString(c.text);
    run.QueueCloseBox();
    AfxWinMain();

    sim::Window* dialog = run.WindowByTemplate(IDD_TARSEL_DIALOG);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->systemMenu.empty());
    for (const auto& line : run.journal) EXPECT_EQ(line.rfind("AppendMenu", 0), std::string::npos) << line;
    // The rest of the start-up goes on as usual.
    EXPECT_EQ(dialog->caption, "Tarsel");
    EXPECT_EQ(dialog->endCode, IDCANCEL);
    EXPECT_FALSE(run.stalled);
  }
}

TEST_F(AboutBoxTest, EveryCommandFrom0x10To0x1FOpensTheAboutBox) {
  for (UINT command = 0x0010; command <= 0x001F; ++command) {
    machine.QueueSysCommand(command, 0x00200030);  // as chosen with the mouse
    machine.QueueCommand(IDOK);
  }
  machine.QueueCloseBox();
  RunProgram();

  const std::vector<sim::Window*> boxes = AboutBoxes();
  ASSERT_EQ(boxes.size(), 16u);
  for (const sim::Window* box : boxes) {
    EXPECT_EQ(box->owner, Dialog().hwnd);
    EXPECT_EQ(box->endCode, IDOK);
    EXPECT_TRUE(box->destroyed);
  }
  EXPECT_EQ(Count("DefaultSysCommand("), 0) << "the About commands are not passed on";
  EXPECT_EQ(Dialog().endCode, IDCANCEL);
  EXPECT_FALSE(machine.stalled);
  ExpectTornDownOnce();
}

TEST_F(AboutBoxTest, AboutBoxShowsTheControlsOfItsTemplate) {
  machine.QueueSysCommand(IDM_ABOUTBOX);
  std::optional<bool> visibleWhileOpen;
  machine.Queue([&] { visibleWhileOpen = machine.TopModalWindow()->visible; });
  machine.QueueCommand(IDOK);
  machine.QueueCloseBox();
  RunProgram();

  sim::Window* box = machine.WindowByTemplate(IDD_ABOUTBOX);
  ASSERT_NE(box, nullptr);
  ASSERT_NE(box->dialog, nullptr);
  EXPECT_EQ(box->dialog, platform::FindDialogTemplate(IDD_ABOUTBOX));
  EXPECT_EQ(box->caption, "About Tarsel");
  EXPECT_EQ(visibleWhileOpen, true);

  const auto& items = box->dialog->items;
  ASSERT_EQ(items.size(), 5u);
  // The icon, by number, is the one the control dialog shows in its caption.
  EXPECT_EQ(items[0].iconId, IDR_MAINFRAME);
  EXPECT_EQ(platform::IconFromHandle(Dialog().bigIcon), platform::FindIconResource(items[0].iconId));
  EXPECT_EQ(items[1].text, "Tarsel Version 1.0");
  EXPECT_EQ(items[3].id, IDOK);
  EXPECT_EQ(items[3].text, "OK");
  EXPECT_EQ(items[4].id, static_cast<int>(IDC_WEBADDRESS));
  // The About box's own system menu carries no About entry.
  EXPECT_TRUE(box->systemMenu.empty());
}

TEST_F(AboutBoxTest, OkEscapeAndCloseBoxEndTheAboutBoxAndLeaveTheControlDialogAsItWas) {
  struct Case {
    const char* name;
    void (*end)(sim::Machine&);
    int endCode;
  };
  const Case cases[] = {
      {"OK", [](sim::Machine& m) { m.QueueCommand(IDOK); }, IDOK},
      {"Escape", [](sim::Machine& m) { m.QueueCommand(IDCANCEL); }, IDCANCEL},
      {"close box", [](sim::Machine& m) { m.QueueCloseBox(); }, IDCANCEL},
  };
  std::vector<DialogState> before, after;
  for (const Case& c : cases) {
    QueueSnapshot(before);
    machine.QueueSysCommand(IDM_ABOUTBOX);
    // The About entry on the box's own system menu is not there: the command goes to the
    // default handling and opens no second box.
    machine.QueueSysCommand(IDM_ABOUTBOX);
    c.end(machine);
    QueueSnapshot(after);
  }
  // The control dialog takes input again: OK leaves it open, its close box ends it.
  machine.QueueClick("ButtonOK");
  machine.QueueCloseBox();
  RunProgram();

  const std::vector<sim::Window*> boxes = AboutBoxes();
  ASSERT_EQ(boxes.size(), std::size(cases));
  ASSERT_EQ(before.size(), std::size(cases));
  ASSERT_EQ(after.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(boxes[i]->endCode, cases[i].endCode);
    EXPECT_TRUE(boxes[i]->destroyed);
    EXPECT_EQ(boxes[i]->owner, Dialog().hwnd);
    EXPECT_TRUE(after[i] == before[i]) << "the control dialog changed";
    EXPECT_FALSE(after[i].modalEnded);
  }
  EXPECT_EQ(Count("DefaultSysCommand(0x10)"), static_cast<int>(std::size(cases)));
  EXPECT_EQ(machine.clickResults, (std::vector<std::optional<bool>>{true}));
  EXPECT_EQ(Dialog().endCode, IDCANCEL);
  EXPECT_FALSE(machine.stalled);
  ExpectTornDownOnce();
}

TEST_F(AboutBoxTest, OtherSystemCommandsBehaveAsInAnyDialog) {
  // Commands that the default handling passes to the window manager as they are.
  const UINT passedOn[] = {SC_MOVE, SC_SIZE, SC_MAXIMIZE, 0x0000, 0x000F, 0x0020, 0x0100, 0xEFF0};
  for (UINT command : passedOn) machine.QueueSysCommand(command);
  std::vector<DialogState> states;
  machine.QueueSysCommand(SC_MINIMIZE);
  QueueSnapshot(states);
  machine.QueueSysCommand(SC_RESTORE);
  QueueSnapshot(states);
  machine.QueueSysCommand(SC_CLOSE);
  RunProgram();

  EXPECT_TRUE(AboutBoxes().empty());
  for (UINT command : passedOn) {
    std::ostringstream line;
    line << "DefaultSysCommand(0x" << std::hex << command << ")";
    EXPECT_EQ(Count(line.str()), 1) << line.str();
  }
  ASSERT_EQ(states.size(), 2u);
  EXPECT_TRUE(states[0].minimized);
  EXPECT_FALSE(states[0].modalEnded);
  EXPECT_FALSE(states[1].minimized);
  EXPECT_FALSE(states[1].modalEnded);
  EXPECT_EQ(Dialog().endCode, IDCANCEL);
  EXPECT_FALSE(machine.stalled);
  ExpectTornDownOnce();
}

}  // namespace
