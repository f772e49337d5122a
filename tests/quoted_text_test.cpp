// A value quoted for the user: whole, or cut between whole characters with "…".
#include <gtest/gtest.h>

#include <string>

#include "platform/quoted_text.h"

namespace {

using platform::QuotedForUser;

const std::string kEllipsis = "\xE2\x80\xA6";

TEST(QuotedForUser, AShortValueComesWholeInQuotes) {
  EXPECT_EQ(QuotedForUser(""), "\"\"");
  EXPECT_EQ(QuotedForUser("socks=127.0.0.1:1080"), "\"socks=127.0.0.1:1080\"");
  const std::string exactly(200, 'a');
  EXPECT_EQ(QuotedForUser(exactly), "\"" + exactly + "\"");
}

TEST(QuotedForUser, ALongValueIsCutToTwoHundredCharactersOfWholeUtf8) {
  struct Case {
    const char* what;
    std::string character;  // the value is 300 of it
  } cases[] = {{"one byte each", "h"}, {"two bytes each", "\xC3\xA9"}, {"three bytes each", "\xE2\x82\xAC"},
               {"four bytes each", "\xF0\x9F\x98\x80"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string value, kept;
    for (int i = 0; i < 300; ++i) value += c.character;
    for (int i = 0; i < 200; ++i) kept += c.character;
    EXPECT_EQ(QuotedForUser(value), "\"" + kept + kEllipsis + "\"");
  }
  // A cut right after a character of another length keeps it whole.
  const std::string value = std::string(199, 'a') + "\xE2\x82\xAC" + "tail";
  EXPECT_EQ(QuotedForUser(value), "\"" + std::string(199, 'a') + "\xE2\x82\xAC" + kEllipsis + "\"");
}

TEST(QuotedForUser, BytesThatStartNoCharacterCountOneEach) {
  const std::string value = std::string(300, '\xFF');
  EXPECT_EQ(QuotedForUser(value), "\"" + std::string(200, '\xFF') + kEllipsis + "\"");
  // A lead byte whose character is cut short counts as one, and the next character stays whole.
  const std::string broken = std::string(198, 'a') + "\xE2\x82" + "\xC3\xA9" + "more";
  EXPECT_EQ(QuotedForUser(broken), "\"" + std::string(198, 'a') + "\xE2\x82" + "\xC3\xA9" + kEllipsis + "\"");
}

}  // namespace
