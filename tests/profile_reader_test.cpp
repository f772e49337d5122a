// GetPrivateProfileStringA: the INI syntax it reads and the points the settings readers rely on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/api.h"
#include "platform/sim/machine.h"

namespace {

constexpr char kPath[] = "C:\\Tools\\Tarsel.ini";

struct Result {
  std::string text;
  DWORD count;
};

Result Read(const char* section, const char* key, const char* defaultText = "DEFAULT", DWORD size = 256,
            const char* path = kPath) {
  std::vector<char> buffer(size + 16, '#');
  const DWORD count = GetPrivateProfileStringA(section, key, defaultText, buffer.data(), size, path);
  // Nothing is written beyond the buffer's given size.
  for (std::size_t i = size; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], '#') << "byte " << i << " overwritten";
  return {std::string(buffer.data()), count};
}

class ProfileReader : public testing::Test {
 protected:
  sim::Machine m;
};

TEST_F(ProfileReader, ReadsValuesByTheSyntaxOfTheSettingsFile) {
  m.AddFile(kPath,
            "; a comment line\n"
            "Orphan=before any section\n"
            "[General]\n"
            "DialogTitle =   \"Quoted Title\"   \n"
            "Single = 'single quotes'\n"
            "Mismatched = \"half'\n"
            "Inner = a \"b\" c\n"
            "Lone = \"\n"
            "Spaced =  \t value with  inner blanks \t \n"
            "Empty =\n"
            "EqualsInside = a=b\n"
            "A line without an equals sign\n"
            ";Commented = yes\n"
            "   ;Indented = yes\n"
            "  Indented Key  = indented\n"
            " [ Proxy ]  \n"
            "ProxyServer=first\n"
            "proxyserver=second\n"
            "[general]\n"
            "Late = from the second General\n"
            "[Caf\xC3\x89]\n"
            "K=accented section\n");
  struct Case {
    const char* section;
    const char* key;
    std::string text;
  };
  const Case cases[] = {
      {"General", "DialogTitle", "Quoted Title"},
      {"General", "Single", "single quotes"},
      {"General", "Mismatched", "\"half'"},
      {"General", "Inner", "a \"b\" c"},
      {"General", "Lone", "\""},
      {"General", "Spaced", "value with  inner blanks"},
      {"General", "Empty", ""},
      {"General", "EqualsInside", "a=b"},
      {"General", "Indented Key", "indented"},
      // Names are matched without case and without their surrounding blanks.
      {"general", "dialogtitle", "Quoted Title"},
      {"GENERAL", "DIALOGTITLE", "Quoted Title"},
      {"Proxy", "ProxyServer", "first"},
      {"proxy", "PROXYSERVER", "first"},
      {"caf\xC3\xA9", "k", "accented section"},
      // The first of two equal keys or sections is the one read.
      {"General", "Late", "DEFAULT"},
      // Comments, lines without '=', lines before any section, and what is not there.
      {"General", "Commented", "DEFAULT"},
      {"General", "Indented", "DEFAULT"},
      {"General", "A line without an equals sign", "DEFAULT"},
      {"General", "Orphan", "DEFAULT"},
      {"General", "Missing", "DEFAULT"},
      {"Missing", "DialogTitle", "DEFAULT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "[" << c.section << "] " << c.key);
    const Result r = Read(c.section, c.key);
    EXPECT_EQ(r.text, c.text);
    EXPECT_EQ(r.count, c.text.size());
  }
}

// The finer rules of the platform's own reader, which users' files were written for: one small
// file and one query each.
TEST_F(ProfileReader, FollowsThePlatformReadersFinerRules) {
  struct Case {
    const char* file;
    const char* section;
    const char* key;
    const char* defaultText;
    DWORD size;
    std::string text;
  };
  const Case cases[] = {
      // A lone CR ends a line, also in the middle of a file with other line ends.
      {"[General]\rOld=Mac\rDialogTitle=mixed ends\nNext=LF\n", "General", "DialogTitle", "DEFAULT", 256,
       "mixed ends"},
      // A header's name runs to the last ']'; a '[' line without ']' belongs to the section above.
      {"[a]b]\nK=last bracket\n", "a]b", "K", "DEFAULT", 256, "last bracket"},
      {"[[c]]\nK=nested\n", "[c]", "K", "DEFAULT", 256, "nested"},
      {"[General]\nK=above\n[Proxy\n[eq=1\n", "General", "[eq", "DEFAULT", 256, "1"},
      // A line without '=' is the key's first occurrence, with no value.
      {"[General]\nK\nK=second\n", "General", "K", "DEFAULT", 256, "DEFAULT"},
      // A ';' line answers a query for its own name.
      {"[General]\n;name=commented\n", "General", ";name", "DEFAULT", 256, "commented"},
      // The default text loses trailing spaces (not tabs, not the last of only spaces) and quotes.
      {"[General]\n", "General", "Missing", "\"TRUE\"  ", 256, "TRUE"},
      {"[General]\n", "General", "Missing", "tab\t  ", 256, "tab\t"},
      {"[General]\n", "General", "Missing", "   ", 256, " "},
      // A quoted value is cut after its quotes are gone, to the buffer less one byte.
      {"[General]\nK=\"abcdefgh\"\n", "General", "K", "DEFAULT", 7, "abcdef"},
      // The end-of-file mark after the last value is dropped.
      {"[General]\nK=\"last value\" \x1A", "General", "K", "DEFAULT", 256, "last value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "[" << c.section << "] " << c.key << " in " << testing::PrintToString(c.file));
    m.AddFile(kPath, c.file);
    const Result r = Read(c.section, c.key, c.defaultText, c.size);
    EXPECT_EQ(r.text, c.text);
    EXPECT_EQ(r.count, c.text.size());
  }
}

TEST_F(ProfileReader, MissingFileGivesTheDefaultText) {
  EXPECT_EQ(Read("General", "DialogTitle", "TRUE").text, "TRUE");
  EXPECT_EQ(Read("General", "DialogTitle", nullptr).text, "");
  EXPECT_EQ(Read("General", "DialogTitle", "x", 256, "").text, "x");
}

TEST_F(ProfileReader, ReadsWindowsLineEndsAndAByteOrderMark) {
  m.AddFile(kPath, "\xEF\xBB\xBF[General]\r\nDialogTitle=Title\r\nDialogWidth = 640 \r\n");
  EXPECT_EQ(Read("General", "DialogTitle").text, "Title");
  EXPECT_EQ(Read("General", "DialogWidth").text, "640");
}

TEST_F(ProfileReader, CutsWhatDoesNotFitAndAlwaysTerminates) {
  const std::string longValue(3000, 'v');
  m.AddFile(kPath, "[Proxy]\nProxyOverride=" + longValue + "\n");
  for (DWORD size : {2048u, 256u, 1u}) {
    SCOPED_TRACE(size);
    const Result r = Read("Proxy", "ProxyOverride", "TRUE", size);
    EXPECT_EQ(r.text, longValue.substr(0, size - 1));
    EXPECT_EQ(r.count, size - 1);
  }
  // The default text is cut the same way.
  const Result r = Read("Proxy", "Missing", "TRUE", 3);
  EXPECT_EQ(r.text, "TR");
  EXPECT_EQ(r.count, 2u);
}

TEST_F(ProfileReader, AValueThatJustFitsArrivesWhole) {
  const std::string value(2047, 'w');
  m.AddFile(kPath, "[General]\nDialogTitle=" + value + "\n");
  EXPECT_EQ(Read("General", "DialogTitle", "TRUE", 2048).text, value);
}

TEST_F(ProfileReader, RelativePathResolvesAgainstTheCurrentDirectoryLikeTheExistenceTest) {
  m.currentDirectory = "C:\\Work";
  m.AddFile("C:\\Work\\conf\\Other.ini", "[General]\nDialogTitle=relative\n");
  ASSERT_TRUE(PathFileExistsA("conf\\Other.ini"));
  EXPECT_EQ(Read("General", "DialogTitle", "TRUE", 256, "conf\\Other.ini").text, "relative");
}

TEST_F(ProfileReader, EveryCallReadsTheFileAfresh) {
  m.AddFile(kPath, "[General]\nDialogTitle=before\n");
  EXPECT_EQ(Read("General", "DialogTitle").text, "before");
  m.AddFile(kPath, "[General]\nDialogTitle=after\n");
  EXPECT_EQ(Read("General", "DialogTitle").text, "after");
  m.files.clear();
  EXPECT_EQ(Read("General", "DialogTitle").text, "DEFAULT");
}

}  // namespace
