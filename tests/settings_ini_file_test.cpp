// CIniFile: the TRUE/FALSE conventions of the three readers, the number conversion and the cuts.
#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/machine.h"
#include "settings/ini_file.h"

namespace {

// Checks how CIniFile turns profile text into strings, numbers and flags. Each test writes a
// settings file to the simulated machine, reads it through GetString, GetInt or GetBool, and
// compares the result; the last one inspects the machine's journal to see the calls beneath. The
// readers share one idea: a missing key arrives as default text, and the words TRUE and FALSE have
// a meaning of their own.
constexpr char kPath[] = "C:\\Tools\\Tarsel.ini";

class IniFile : public testing::Test {
 protected:
  IniFile() { ini.SetPath(kPath); }

  // A settings file whose [General] section holds Key with this value, or no Key when nullopt.
  void WriteKey(const std::optional<std::string>& value) {
    // Other=1 keeps the section present and filled even without Key, so nullopt tests a missing
    // key and not a missing section. An empty string writes "Key=", a key that exists with no
    // value, which reads differently from no key.
    m.AddFile(kPath, "[General]\nOther=1\n" + (value ? "Key=" + *value + "\n" : std::string()));
  }

  sim::Machine m;
  CIniFile ini;
};

TEST_F(IniFile, StartsWithAnEmptyPath) { EXPECT_EQ(CIniFile().GetPath(), ""); }

TEST_F(IniFile, ReadersFollowTheTextThatArrives) {
  struct Case {
    std::optional<std::string> value;  // nullopt: no Key line
    std::string asString;              // GetString(.., "Dflt")
    int asInt;                         // GetInt(.., 7)
    bool asBool;
  };
  // TRUE stands for the caller's default: GetString gives "Dflt" and GetInt 7. FALSE gives "" and
  // 0. An empty value splits them: GetString returns "", GetInt its default 7 and GetBool false.
  // Other text without a leading number, such as "yes", is 0 for GetInt, not the default, and
  // GetBool is true for no word but TRUE.
  const Case cases[] = {
      {std::nullopt, "Dflt", 7, true},
      {"TRUE", "Dflt", 7, true},
      {"true", "Dflt", 7, true},
      {"tRuE", "Dflt", 7, true},
      {"  True  ", "Dflt", 7, true},   // the blanks go in the profile reader
      {"\"TRUE\"", "Dflt", 7, true},   // and so do the quotation marks
      {"FALSE", "", 0, false},
      {"false", "", 0, false},
      {"False", "", 0, false},
      {"'FALSE'", "", 0, false},
      {"", "", 7, false},
      {"\"\"", "", 7, false},
      {"1", "1", 1, false},
      {"yes", "yes", 0, false},
      {"on", "on", 0, false},
      {"TRUE1", "TRUE1", 0, false},    // compared on the whole text
      {"TRU", "TRU", 0, false},
      {"FALSEHOOD", "FALSEHOOD", 0, false},
      {"Some Title", "Some Title", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? "value " + testing::PrintToString(*c.value) : std::string("no key"));
    WriteKey(c.value);
    EXPECT_EQ(ini.GetString("General", "Key", "Dflt"), c.asString);
    EXPECT_EQ(ini.GetInt("General", "Key", 7), c.asInt);
    EXPECT_EQ(ini.GetBool("General", "Key"), c.asBool);
  }
}

TEST_F(IniFile, MissingSectionOrFileReadsLikeTrue) {
  // FALSE sits in [General] only. If the section were ignored, the Proxy reads below would give
  // "", 0 and false.
  WriteKey("FALSE");
  EXPECT_EQ(ini.GetString("Proxy", "Key", "Dflt"), "Dflt");
  EXPECT_EQ(ini.GetInt("Proxy", "Key", 7), 7);
  EXPECT_TRUE(ini.GetBool("Proxy", "Key"));

  ini.SetPath("C:\\Tools\\Missing.ini");
  EXPECT_EQ(ini.GetString("General", "Key", "Dflt"), "Dflt");
  EXPECT_EQ(ini.GetInt("General", "Key", 7), 7);
  EXPECT_TRUE(ini.GetBool("General", "Key"));
}

TEST_F(IniFile, SectionsAndKeysMatchWithoutCase) {
  m.AddFile(kPath, "[proxy]\nproxyserver=proxy:8080\nPROXYENABLE=0\n");
  EXPECT_EQ(ini.GetString("Proxy", "ProxyServer", ""), "proxy:8080");
  // The default is 1, so 0 shows that the upper-case key was found.
  EXPECT_EQ(ini.GetInt("Proxy", "ProxyEnable", 1), 0);
}

TEST_F(IniFile, GetIntConvertsTheLeadingDecimalNumber) {
  struct Case {
    std::string value;
    int number;
  };
  // Conversion stops at the first character that does not fit: "0x280" ends at the "x" and gives
  // 0, "12.9" ends at the point and gives 12. One sign at most is taken, directly before the
  // digits.
  const Case cases[] = {
      {"640", 640},
      {"640px", 640},
      {"0x280", 0},
      {"-5", -5},
      {"+7", 7},
      {"\"  42\"", 42},   // white space inside the marks is skipped by the conversion
      {"\"\t-3 \"", -3},
      {"- 5", 0},
      {"+-5", 0},
      {"--5", 0},
      {"px640", 0},
      {"007", 7},
      {"12.9", 12},
      // Beyond the 32-bit range the nearest limit.
      {"2147483647", INT_MAX},
      {"2147483648", INT_MAX},
      {"-2147483648", INT_MIN},
      {"-2147483649", INT_MIN},
      {"99999999999999999999999999", INT_MAX},
      {"-99999999999999999999999999", INT_MIN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    WriteKey(c.value);
    EXPECT_EQ(ini.GetInt("General", "Key", 7), c.number);
  }
}

TEST_F(IniFile, GetIntDefaultSurvivesItsDecimalText) {
  WriteKey(std::nullopt);
  // With no key, the default goes to the profile reader as text and is converted back, so -12
  // travels as "-12". The two limits must come through without being clamped to something else.
  for (int defaultValue : {0, 1, -12, INT_MAX, INT_MIN}) {
    SCOPED_TRACE(defaultValue);
    EXPECT_EQ(ini.GetInt("General", "Key", defaultValue), defaultValue);
  }
}

TEST_F(IniFile, LongValuesAreCutToTheReadersBuffers) {
  const std::string title(3000, 't');
  WriteKey(title);
  // The buffer holds 2048 bytes and one is the terminating zero, which leaves 2047 characters.
  EXPECT_EQ(ini.GetString("General", "Key", "Dflt"), title.substr(0, 2047));

  // 254 zeros and "12": the cut at 255 bytes leaves "0...01".
  WriteKey(std::string(254, '0') + "12");
  // 254 zeros and the "1" fill the 255 usable bytes and the "2" is lost; uncut, the result would
  // be 12.
  EXPECT_EQ(ini.GetInt("General", "Key", 7), 1);
  // A value that is "TRUE" only before the cut is still no "TRUE".
  WriteKey("TRUE" + std::string(300, 'x'));
  EXPECT_FALSE(ini.GetBool("General", "Key"));
}

TEST_F(IniFile, EachReadSeesTheFileAsItIsNow) {
  WriteKey("first");
  EXPECT_EQ(ini.GetString("General", "Key", "Dflt"), "first");
  // Replaces the whole file under the same path. A CIniFile that kept earlier values would still
  // answer "first".
  WriteKey("second");
  EXPECT_EQ(ini.GetString("General", "Key", "Dflt"), "second");
}

TEST_F(IniFile, EachReaderAsksTheProfileReaderOnceWithItsDefaultAndBuffer) {
  WriteKey(std::nullopt);
  // Cleared after the file is written, so the journal holds only what the three reads below cause.
  m.journal.clear();
  ini.GetString("General", "Key", "Dflt");
  ini.GetInt("General", "Key", -12);
  ini.GetBool("General", "Key");
  std::vector<std::string> reads;
  for (const auto& line : m.journal)
    if (line.rfind("GetPrivateProfileStringA(", 0) == 0) reads.push_back(line);
  // GetString asks with "TRUE" and not with "Dflt": it puts in the caller's default itself when
  // "TRUE" comes back. GetInt sends its own default as text.
  EXPECT_EQ(reads, (std::vector<std::string>{
                       "GetPrivateProfileStringA(General, Key) default \"TRUE\", 2048 bytes, C:\\Tools\\Tarsel.ini",
                       "GetPrivateProfileStringA(General, Key) default \"-12\", 256 bytes, C:\\Tools\\Tarsel.ini",
                       "GetPrivateProfileStringA(General, Key) default \"TRUE\", 256 bytes, C:\\Tools\\Tarsel.ini",
                   }));
}

}  // namespace
