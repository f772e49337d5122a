// The command line's /INI= option, the settings file's location and the page path rule, with
// the messages for a missing file.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/tarsel_dlg.h"
#include "platform/resources.h"
#include "platform/sim/machine.h"
#include "res/tarsel_resources.h"
#include "tarsel_dlg_probe.h"

namespace {

using platform::PathStyle;

// Runs CTarselDlg on simulated machines to check how it finds its settings file and its page.
// ParseCommandLine leaves the /INI= path, or an empty one, in the dialog's CIniFile; LocateIniFile
// then fills an empty path with Tarsel.ini beside the program and tests whether the path exists.
// ResolveHtmlFile works on a path string that it rewrites in place. A failed lookup returns false
// and leaves one message box on the machine, whose text must equal what IniMissing or PageMissing
// builds from the path tested.
std::string IniMissing(const std::string& path) {
  return "The INI file, " + path + ", was not found.\n\nPlease check to make sure " + path +
         " exists, or the correct INI was specified in the command line argument /INI=\"...\".";
}

std::string PageMissing(const std::string& path) {
  return "The HTML file, " + path + ", was not found.\n\nPlease check to make sure " + path + " exists.";
}

// The message texts come from the program's string table.
void UseProgramResources() { platform::SetResourceModule(&TarselResources()); }

// Tests set up m first and then call Dlg() or Ini(); the first such call creates the dialog, and
// later calls reach the same one, so a path parsed earlier is still there when LocateIniFile runs.
class FileLocation : public testing::Test {
 protected:
  FileLocation() { UseProgramResources(); }

  // The dialog is made once the machine is set up.
  CTarselDlg& Dlg() {
    if (!dlg_) dlg_ = std::make_unique<CTarselDlg>();
    return *dlg_;
  }
  // Goes through Dlg(), so asking for the settings also creates the dialog if no call has done so
  // yet.
  CIniFile& Ini() { return TarselDlgProbe::Ini(Dlg()); }

  void UsePosixMachine() {
    m.pathStyle = PathStyle::Posix;
    m.modulePath = "/opt/tarsel/tarsel";
    m.currentDirectory = "/home/user";
  }

  void ExpectOneMessage(const std::string& text) {
    // ASSERT rather than EXPECT, since the next lines index element 0 and an empty list must not
    // get that far. It leaves only this helper; the calling test goes on.
    ASSERT_EQ(m.messageBoxes.size(), 1u);
    EXPECT_EQ(m.messageBoxes[0].text, text);
    // The low four bits of a message box type hold the button set, so the mask drops icon and
    // other flags before the comparison.
    EXPECT_EQ(m.messageBoxes[0].type & 0x0F, MB_OK);  // one OK button
  }

  // Declared before dlg_, so it is destroyed after it: the dialog's destructor still has a machine
  // to run on.
  sim::Machine m;

 private:
  std::unique_ptr<CTarselDlg> dlg_;
};

// --- The command line ----------------------------------------------------------------------

struct CommandLineCase {
  PathStyle style;
  UINT codePage;
  // Appended to a quoted program path and a blank. An empty string stands for a start without
  // arguments.
  std::string arguments;  // after the program itself
  std::string settingsPath;
};

TEST(CommandLineOption, SetsTheSettingsPath) {
  UseProgramResources();
  // Example: "/INIFILE=a.ini" matches on "INI", drops the "F" and keeps "ILE=a.ini", which the
  // Windows path style turns into "ile=a.ini". The Posix rows keep their capitals, so lowering
  // must depend on the path style and not only on the code page.
  const CommandLineCase cases[] = {
      {PathStyle::Windows, CP_UTF8, "", ""},
      {PathStyle::Windows, CP_UTF8, "/INI=a.ini", "a.ini"},
      {PathStyle::Windows, CP_UTF8, "-ini=a.ini", "a.ini"},
      {PathStyle::Windows, CP_UTF8, "/Ini=a.ini", "a.ini"},
      // The fourth character is skipped whatever it is.
      {PathStyle::Windows, CP_UTF8, "/INIFILE=a.ini", "ile=a.ini"},
      {PathStyle::Windows, CP_UTF8, "/INI:a.ini", "a.ini"},
      // Nothing after the fourth character, or no fourth character: the default location.
      {PathStyle::Windows, CP_UTF8, "/INI=", ""},
      {PathStyle::Windows, CP_UTF8, "/INI", ""},
      {PathStyle::Windows, CP_UTF8, "/IN", ""},
      // A later option wins, also an empty one.
      {PathStyle::Windows, CP_UTF8, "/INI=first.ini -INI=second.ini", "second.ini"},
      {PathStyle::Windows, CP_UTF8, "/INI=first.ini /INI=", ""},
      // Quoted paths keep their blanks and lose their marks.
      {PathStyle::Windows, CP_UTF8, "/INI=\"D:\\My Dir\\a.ini\"", "d:\\my dir\\a.ini"},
      {PathStyle::Windows, CP_UTF8, "\"/INI=D:\\My Dir\\a.ini\"", "d:\\my dir\\a.ini"},
      // Arguments without a switch, and other options, are passed over.
      {PathStyle::Windows, CP_UTF8, "INI=a.ini /X=1 --ini=b.ini", ""},
      {PathStyle::Windows, CP_UTF8, "extra /X=1 /INI=a.ini other", "a.ini"},
      // On a Windows-like machine the path goes on in lower case, the code page's letters too.
      {PathStyle::Windows, CP_UTF8, "/INI=D:\\Conf\\Work.INI", "d:\\conf\\work.ini"},
      {PathStyle::Windows, CP_UTF8, "/INI=C:\\\xC3\x9C" "bersicht\\\xC3\x84.ini", "c:\\\xC3\xBC" "bersicht\\\xC3\xA4.ini"},
      // Shift-JIS: ア (0x83 0x41) keeps its second byte although it is the code of 'A'.
      {PathStyle::Windows, CP_SHIFT_JIS, "/INI=C:\\\x83\x41\\A.INI", "c:\\\x83\x41\\a.ini"},
      // On a Posix-like machine file names differ by case: the name of the option is matched
      // without case and the path keeps its own.
      {PathStyle::Posix, CP_UTF8, "-INI=/Home/User/Work.INI", "/Home/User/Work.INI"},
      {PathStyle::Posix, CP_UTF8, "/Ini=Conf/A.ini", "Conf/A.ini"},
      {PathStyle::Posix, CP_UTF8, "-ini=\"/My Dir/\xC3\x84.ini\"", "/My Dir/\xC3\x84.ini"},
      {PathStyle::Posix, CP_UTF8, "-INI", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    // A new machine for each row, declared ahead of the dialog so that it outlives it; nothing
    // carries over from the row before.
    sim::Machine machine;
    machine.pathStyle = c.style;
    machine.codePage = c.codePage;
    // The Posix rows get this Windows program path too. It does not matter there, because the
    // first argument is passed over whatever it holds.
    machine.commandLine = "\"C:\\Tools\\Tarsel.exe\" " + c.arguments;
    CTarselDlg dlg;
    dlg.ParseCommandLine();
    EXPECT_EQ(TarselDlgProbe::Ini(dlg).GetPath(), c.settingsPath);
    // No row adds a settings file, yet no message appears: parsing only stores the path, and the
    // test for existence is left to LocateIniFile.
    EXPECT_TRUE(machine.messageBoxes.empty());
  }
}

TEST_F(FileLocation, TheProgramItselfIsNeverTakenForTheOption) {
  // The option's text stands where the program's name belongs. Were the search to begin at the
  // first argument, the path would become "program".
  m.commandLine = "/INI=program";
  Dlg().ParseCommandLine();
  EXPECT_EQ(Ini().GetPath(), "");
}

// --- The settings file ---------------------------------------------------------------------

TEST_F(FileLocation, WithoutAPathTheSettingsFileLiesBesideTheProgram) {
  m.AddFile("C:\\Tools\\Tarsel.ini", "");
  EXPECT_TRUE(Dlg().LocateIniFile());
  // The path was empty before the call. LocateIniFile stores the default it worked out, so later
  // reads through CIniFile use the file that was tested.
  EXPECT_EQ(Ini().GetPath(), "C:\\Tools\\Tarsel.ini");
  EXPECT_TRUE(m.messageBoxes.empty());
}

TEST_F(FileLocation, AMissingDefaultSettingsFileIsNamedInTheMessage) {
  EXPECT_FALSE(Dlg().LocateIniFile());
  // The default path is stored even though the lookup failed, and it is the same text the message
  // shows.
  EXPECT_EQ(Ini().GetPath(), "C:\\Tools\\Tarsel.ini");
  ExpectOneMessage(IniMissing("C:\\Tools\\Tarsel.ini"));
}

TEST_F(FileLocation, AMissingSettingsFileFromTheCommandLineIsNamedAsTested) {
  m.commandLine = "C:\\Tools\\Tarsel.exe /INI=D:\\Conf\\Work.INI";
  m.AddFile("C:\\Tools\\Tarsel.ini", "");  // the default is not looked at
  Dlg().ParseCommandLine();
  EXPECT_FALSE(Dlg().LocateIniFile());
  // The option said D:\Conf\Work.INI; parsing lowered it, and the message below must show this
  // lowered form, not what the user typed.
  EXPECT_EQ(Ini().GetPath(), "d:\\conf\\work.ini");
  ExpectOneMessage(IniMissing("d:\\conf\\work.ini"));
}

TEST_F(FileLocation, ASettingsPathWithCapitalsIsFoundOnAPosixMachine) {
  UsePosixMachine();
  m.commandLine = "/opt/tarsel/tarsel -INI=/Home/User/Work.INI";
  // Stored with its capitals. A path lowered to /home/user/work.ini would miss it, as names on
  // this machine differ by case.
  m.AddFile("/Home/User/Work.INI", "[General]\nDialogTitle=Work\n");
  Dlg().ParseCommandLine();
  EXPECT_TRUE(Dlg().LocateIniFile());
  // The default passed here differs from the file's title, so "Work" can only come from the file
  // itself.
  EXPECT_EQ(Ini().GetString("General", "DialogTitle", "Tarsel"), "Work");
  EXPECT_TRUE(m.messageBoxes.empty());
}

TEST_F(FileLocation, ARelativeSettingsPathIsTestedAndReadFromTheCurrentDirectory) {
  m.currentDirectory = "C:\\Work";
  m.commandLine = "C:\\Tools\\Tarsel.exe /INI=conf\\a.ini";
  // conf\a.ini joined to the current directory C:\Work gives this name. The existence test and the
  // profile read must both resolve it this way, or one would succeed and the other miss.
  m.AddFile("C:\\Work\\conf\\a.ini", "[General]\nDialogTitle=Relative\n");
  Dlg().ParseCommandLine();
  EXPECT_TRUE(Dlg().LocateIniFile());
  EXPECT_EQ(Ini().GetString("General", "DialogTitle", "Tarsel"), "Relative");
}

TEST_F(FileLocation, ASettingsPathNamingADirectoryPassesAndReadsAsMissing) {
  m.directories.insert("C:\\Conf");
  m.commandLine = "C:\\Tools\\Tarsel.exe /INI=C:\\Conf";
  Dlg().ParseCommandLine();
  // The existence test accepts a directory, so no failure is reported here; the reads below then
  // find no keys and fall back to defaults.
  EXPECT_TRUE(Dlg().LocateIniFile());
  EXPECT_EQ(Ini().GetString("General", "DialogTitle", "Tarsel"), "Tarsel");
  // True because a key that cannot be read counts as TRUE for GetBool, not because anything
  // switched the option on.
  EXPECT_TRUE(Ini().GetBool("General", "AlwaysOnTop"));
}

TEST(DefaultSettingsFile, FollowsThePathStyleAndCodePage) {
  UseProgramResources();
  struct Case {
    PathStyle style;
    UINT codePage;
    std::string modulePath;
    std::string settingsPath;
  };
  // The file name is fixed, not derived from the program's: "tarsel" still gives "Tarsel.ini". In
  // the Shift-JIS row the byte 0x5C is the second half of a character, though it is also the code
  // of a backslash; cutting there would leave a stray 0x95 in the directory. A module path without
  // a directory gives the bare name.
  const Case cases[] = {
      {PathStyle::Posix, CP_UTF8, "/opt/tarsel/tarsel", "/opt/tarsel/Tarsel.ini"},
      {PathStyle::Windows, CP_SHIFT_JIS, "C:\\Tools\\\x95\x5C.exe", "C:\\Tools\\Tarsel.ini"},
      {PathStyle::Windows, CP_UTF8, "Tarsel.exe", "Tarsel.ini"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.modulePath));
    sim::Machine machine;
    machine.pathStyle = c.style;
    machine.codePage = c.codePage;
    machine.modulePath = c.modulePath;
    CTarselDlg dlg;
    EXPECT_FALSE(dlg.LocateIniFile());
    EXPECT_EQ(TarselDlgProbe::Ini(dlg).GetPath(), c.settingsPath);
    ASSERT_EQ(machine.messageBoxes.size(), 1u);
    EXPECT_EQ(machine.messageBoxes[0].text, IniMissing(c.settingsPath));
  }
}

// --- The page file -------------------------------------------------------------------------

struct PageCase {
  PathStyle style;
  std::string iniLine;  // the General section's DialogHTMLFile line, or none
  std::string pagePath;
};

TEST(PagePathRule, GivesThePageBesideTheProgramUnlessTheValueIsAFullPath) {
  UseProgramResources();
  // A value that is not a full path loses even its file name: "Other.html" and "pages\start.html"
  // both give Tarsel.html beside the program. "/srv/start.html" is a full path in the Posix style
  // only; in the Windows style it has no drive and falls back too.
  const PageCase cases[] = {
      {PathStyle::Windows, "", "C:\\Tools\\Tarsel.html"},
      {PathStyle::Windows, "DialogHTMLFile=Tarsel.html", "C:\\Tools\\Tarsel.html"},
      {PathStyle::Windows, "DialogHTMLFile=Other.html", "C:\\Tools\\Tarsel.html"},
      {PathStyle::Windows, "DialogHTMLFile=pages\\start.html", "C:\\Tools\\Tarsel.html"},
      {PathStyle::Windows, "DialogHTMLFile=", "C:\\Tools\\Tarsel.html"},
      {PathStyle::Windows, "DialogHTMLFile=FALSE", "C:\\Tools\\Tarsel.html"},
      {PathStyle::Windows, "DialogHTMLFile=TRUE", "C:\\Tools\\Tarsel.html"},
      {PathStyle::Windows, "DialogHTMLFile=/srv/start.html", "C:\\Tools\\Tarsel.html"},
      // A full path is the page as it stands.
      {PathStyle::Windows, "DialogHTMLFile=D:\\Pages\\Start.html", "D:\\Pages\\Start.html"},
      {PathStyle::Windows, "DialogHTMLFile=\"D:\\My Pages\\Start.html\"", "D:\\My Pages\\Start.html"},
      {PathStyle::Posix, "", "/opt/tarsel/Tarsel.html"},
      {PathStyle::Posix, "DialogHTMLFile=pages/start.html", "/opt/tarsel/Tarsel.html"},
      {PathStyle::Posix, "DialogHTMLFile=/srv/Pages/Start.html", "/srv/Pages/Start.html"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.iniLine);
    sim::Machine machine;
    if (c.style == PathStyle::Posix) {
      machine.pathStyle = PathStyle::Posix;
      machine.modulePath = "/opt/tarsel/tarsel";
      machine.currentDirectory = "/home/user";
    }
    // The page exists only at the expected place, so a true result also shows that this very path
    // was tested.
    machine.AddFile(c.pagePath, "<html></html>");
    CTarselDlg dlg;
    CIniFile& ini = TarselDlgProbe::Ini(dlg);
    ini.SetPath("settings.ini");
    // Resolve gives the full name that the relative "settings.ini" leads to in either path style,
    // so the file lies where the reader will look.
    machine.AddFile(machine.Resolve("settings.ini"), "[General]\n" + c.iniLine + "\n");

    // The reader has already applied its conventions here: TRUE arrives as "Tarsel.html" and FALSE
    // as an empty string, so ResolveHtmlFile sees neither word.
    CString path = ini.GetString("General", "DialogHTMLFile", "Tarsel.html");
    EXPECT_TRUE(dlg.ResolveHtmlFile(path));
    EXPECT_EQ(path, c.pagePath);
    EXPECT_TRUE(machine.messageBoxes.empty());
  }
}

TEST(PagePathRule, AMissingPageIsNamedInTheMessage) {
  UseProgramResources();
  struct Case {
    PathStyle style;
    std::string value;
    std::string pagePath;
  };
  const Case cases[] = {
      {PathStyle::Windows, "Tarsel.html", "C:\\Tools\\Tarsel.html"},
      {PathStyle::Windows, "D:\\Pages\\Missing.html", "D:\\Pages\\Missing.html"},
      {PathStyle::Posix, "/srv/Missing.html", "/srv/Missing.html"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    sim::Machine machine;
    machine.pathStyle = c.style;
    // The Posix row can keep the machine's own module path, because its value is a full path and
    // needs no program directory.
    CTarselDlg dlg;
    CString path = c.value;
    EXPECT_FALSE(dlg.ResolveHtmlFile(path));
    // The path is rewritten on failure as well, so the caller holds the same name as the message.
    EXPECT_EQ(path, c.pagePath);
    ASSERT_EQ(machine.messageBoxes.size(), 1u);
    EXPECT_EQ(machine.messageBoxes[0].text, PageMissing(c.pagePath));
    EXPECT_EQ(machine.messageBoxes[0].type & 0x0F, MB_OK);
  }
}

TEST_F(FileLocation, ThePageOnAPosixMachineIsFoundOnlyWithItsOwnCase) {
  UsePosixMachine();
  // Differs from the name looked for by one letter, "t" against "T", which is enough to miss on
  // this machine.
  m.AddFile("/opt/tarsel/tarsel.html", "<html></html>");
  CString path = "Tarsel.html";
  EXPECT_FALSE(Dlg().ResolveHtmlFile(path));
  ExpectOneMessage(PageMissing("/opt/tarsel/Tarsel.html"));
}

}  // namespace
