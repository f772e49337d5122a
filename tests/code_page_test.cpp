// The code-page helpers: lead bytes, stepping a character on, lower-casing in place.
#include <gtest/gtest.h>

#include <string>

#include "platform/api.h"
#include "platform/sim/machine.h"

namespace {

std::string LowerOf(std::string text) {
  CharLowerA(text.data());
  return text;
}

TEST(CodePage, GetACPIsTheMachinesAnsiCodePage) {
  sim::Machine m;
  m.codePage = CP_SHIFT_JIS;
  EXPECT_EQ(GetACP(), 932u);
  m.codePage = CP_UTF8;
  EXPECT_EQ(GetACP(), 65001u);
}

TEST(CodePage, LeadBytesOfTheDoubleByteCodePagesOnly) {
  sim::Machine m;
  struct Case {
    UINT codePage;
    BYTE byte;
    bool lead;
  };
  const Case cases[] = {
      {932, 'A', false}, {932, 0x5C, false}, {932, 0x80, false}, {932, 0x81, true},  {932, 0x9F, true},
      {932, 0xA0, false}, {932, 0xB1, false}, {932, 0xDF, false}, {932, 0xE0, true}, {932, 0xFC, true},
      {932, 0xFD, false}, {936, 0x80, false}, {936, 0x81, true}, {936, 0xFE, true}, {949, 0xB0, true},
      {950, 0xFF, false}, {65001, 0xC3, false}, {65001, 0xE2, false}, {1252, 0x95, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "code page " << c.codePage << " byte " << int(c.byte));
    m.codePage = c.codePage;
    EXPECT_EQ(IsDBCSLeadByte(c.byte) != FALSE, c.lead);
  }
}

TEST(CodePage, CharNextStepsOverWholeCharacters) {
  sim::Machine m;
  struct Case {
    UINT codePage;
    std::string text;
    std::ptrdiff_t step;
  };
  const Case cases[] = {
      {65001, "", 0},
      {65001, "a", 1},
      {65001, "\xC3\xA9x", 2},          // é
      {65001, "\xE2\x82\xAC", 3},       // €
      {65001, "\xF0\x9F\x98\x80", 4},   // an emoji
      {65001, "\xC3", 1},               // a sequence cut short by the end
      {65001, "\x80x", 1},              // a stray continuation byte
      {932, "\x95\x5C", 2},             // 表: its second byte is a backslash
      {932, "\x83\x41", 2},             // ア: its second byte is 'A'
      {932, "\x95", 1},                 // a lead byte right before the end
      {932, "\xB1x", 1},                // half-width katakana are single bytes
      {932, "\\x", 1},
      {1252, "\xE9x", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "code page " << c.codePage << " text " << testing::PrintToString(c.text));
    m.codePage = c.codePage;
    EXPECT_EQ(CharNextA(c.text.c_str()) - c.text.c_str(), c.step);
  }
}

TEST(CodePage, CharLowerLowersWholeCharactersInPlace) {
  sim::Machine m;
  struct Case {
    UINT codePage;
    std::string text;
    std::string lower;
  };
  const Case cases[] = {
      {65001, "C:\\Conf\\Work.INI", "c:\\conf\\work.ini"},
      {65001, "\xC3\x80\xC3\x89\xC3\x8E\xC3\x95\xC3\x9C\xC3\x9E", "\xC3\xA0\xC3\xA9\xC3\xAE\xC3\xB5\xC3\xBC\xC3\xBE"},  // ÀÉÎÕÜÞ
      {65001, "\xC3\x97\xC3\x9F", "\xC3\x97\xC3\x9F"},  // × and ß have no other form
      {65001, "\xC4\x80\xC4\xB9\xC5\xB8\xC5\xBD", "\xC4\x81\xC4\xBA\xC3\xBF\xC5\xBE"},  // ĀĹŸŽ -> āĺÿž
      {65001, "\xC4\x81\xC4\xBA\xC5\xBE", "\xC4\x81\xC4\xBA\xC5\xBE"},  // lower case stays
      {65001, "\xC4\xB0", "\xC4\xB0"},  // İ: its lower-case form is shorter, so it stays
      {65001, "\xCE\x91\xCE\xA9 \xCE\x86\xCE\x8F", "\xCE\xB1\xCF\x89 \xCE\xAC\xCF\x8E"},  // ΑΩ ΆΏ -> αω άώ
      {65001, "\xD0\x81\xD0\x96\xD0\xAF", "\xD1\x91\xD0\xB6\xD1\x8F"},  // ЁЖЯ -> ёжя
      {65001, "\xE2\x82\xAC\xF0\x9F\x98\x80Z", "\xE2\x82\xAC\xF0\x9F\x98\x80z"},  // longer sequences are stepped over
      {65001, "\xC3Q", "\xC3q"},  // a cut sequence does not swallow the next letter
      {932, "C:\\TOOLS\\A.INI", "c:\\tools\\a.ini"},
      {932, "\x83\x41Z", "\x83\x41z"},              // ア's second byte 'A' is not a letter
      {932, "\xE0\x5A\xFC\x4A", "\xE0\x5A\xFC\x4A"},  // nor 'Z' or 'J' after the upper lead bytes
      {932, "\x95\x5C" "AB", "\x95\x5C" "ab"},
      {932, "\xB1Q", "\xB1q"},                      // half-width katakana are single characters
      {932, "X\x95", "x\x95"},                      // a lone lead byte at the end
      {932, "\xC3\x89", "\xC3\x89"},                // Latin letters belong to UTF-8, not here
      {1252, "\xC0" "B", "\xC0" "b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "code page " << c.codePage << " text " << testing::PrintToString(c.text));
    m.codePage = c.codePage;
    EXPECT_EQ(LowerOf(c.text), c.lower);
  }
}

TEST(CodePage, LengthInBytes) {
  sim::Machine m;
  EXPECT_EQ(lstrlenA("C:\\\x95\x5C"), 5);
  EXPECT_EQ(lstrlenA(""), 0);
  EXPECT_EQ(lstrlenA(nullptr), 0);
}

}  // namespace
