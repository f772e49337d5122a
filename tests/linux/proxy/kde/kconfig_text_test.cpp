// KConfig's file text read as KConfig reads it, and changed line by line with the rest kept.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "platform/linux/proxy/kde/kconfig_text.h"

namespace {

using platform::linux_desktop::ApplyKConfigGroupChanges;
using platform::linux_desktop::KConfigBool;
using platform::linux_desktop::KConfigEscape;
using platform::linux_desktop::KConfigInt;
using platform::linux_desktop::KConfigListEntries;
using platform::linux_desktop::KConfigValue;
using platform::linux_desktop::ReadKConfigGroup;
using Changes = std::map<std::string, std::optional<std::string>>;

// The reader and the writer take the bare group name, while the texts below spell it as a header
// line in brackets. Their other headers, such as [A], [B] and [Other], are neighbours whose
// entries must neither leak into a read nor move in a change.
constexpr char kGroup[] = "Proxy Settings";

// ProxyType stands four times: 9 in another group, 0 in the first section, 8 in the nested group
// and 1 in the second section. Just 0 and 1 belong to the group, and the later wins. "broken line"
// has no '=' and must not spoil the entries before it.
TEST(KConfigText, ReadsTheWinningLineOfEachKeyInTheGroupOnly) {
  const std::string text =
      "# a comment\n"
      "[Other]\nProxyType=9\n\n"
      "[Proxy Settings]\nProxyType=0\nhttpProxy = http://a 1 \nproxytype=7\nhttpProxy[de]=http://de 2\n"
      "[Proxy Settings][Nested]\nProxyType=8\n"
      "[Proxy Settings]\nProxyType=1\nbroken line\n";
  const auto read = ReadKConfigGroup(text, kGroup);
  EXPECT_EQ(read.raw.at("ProxyType"), "1");             // the later section wins
  EXPECT_EQ(read.raw.at("httpProxy"), " http://a 1 ");  // raw, as written
  EXPECT_EQ(read.raw.at("proxytype"), "7");             // another key: KConfig is case-sensitive
  EXPECT_EQ(read.raw.count("httpProxy[de]"), 0u);
  EXPECT_FALSE(read.Locked("ProxyType"));
}

// A lock may stand on the entry, on the group's header, or alone above the first group, where it
// covers the groups below. Flags combine, so "$ie" locks and "$e" does not. A lock on [Other]
// stays with that group.
TEST(KConfigText, TellsTheKioskLocks) {
  struct Case {
    const char* text;
    // The key asked for need not be in the text: a locked group or file also locks entries that
    // nobody has written yet.
    const char* key;
    bool locked;
  } cases[] = {
      {"[Proxy Settings]\nProxyType[$i]=0\n", "ProxyType", true},
      {"[Proxy Settings]\nProxyType[$i]=0\n", "httpProxy", false},
      {"[Proxy Settings]\nProxyType[$ie]=0\n", "ProxyType", true},
      {"[Proxy Settings]\nProxyType[$e]=0\n", "ProxyType", false},
      {"[Proxy Settings][$i]\nProxyType=0\n", "httpProxy", true},
      {"[Other][$i]\nx=1\n[Proxy Settings]\nProxyType=0\n", "ProxyType", false},
      {"[$i]\n[Proxy Settings]\nProxyType=0\n", "NoProxyFor", true},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadKConfigGroup(c.text, kGroup).Locked(c.key), c.locked) << c.text << c.key;
  // An immutable entry is not overridden by a later one.
  EXPECT_EQ(ReadKConfigGroup("[Proxy Settings]\nProxyType[$i]=0\nProxyType=1\n", kGroup).raw.at("ProxyType"), "0");
}

TEST(KConfigText, ChangesOnlyTheNamedKeysLines) {
  struct Case {
    const char* name;
    std::string before;
    // A string is the raw text to put after '='; nullopt takes the key's lines out.
    Changes changes;
    std::string after;
  } cases[] = {
      {"a value replaced, spelling and blanks before '=' kept", "[A]\nx=1\n[Proxy Settings]\nProxyType = 0\ny=2\n",
       {{"ProxyType", "1"}}, "[A]\nx=1\n[Proxy Settings]\nProxyType =1\ny=2\n"},
      {"a new key after the group's last entry", "[Proxy Settings]\na=1\n# c\n\n[B]\nb=2\n", {{"ProxyType", "1"}},
       "[Proxy Settings]\na=1\nProxyType=1\n# c\n\n[B]\nb=2\n"},
      {"a missing group at the end, after a blank line", "[A]\nx=1\n", {{"ProxyType", "1"}, {"httpProxy", "http://h 1"}},
       "[A]\nx=1\n\n[Proxy Settings]\nProxyType=1\nhttpProxy=http://h 1\n"},
      {"an empty file", "", {{"ProxyType", "1"}}, "[Proxy Settings]\nProxyType=1\n"},
      {"a key removed from every section", "[Proxy Settings]\nProxyType=0\nz=1\n[Proxy Settings]\nProxyType=1\n",
       {{"ProxyType", std::nullopt}}, "[Proxy Settings]\nz=1\n"},
      {"the last section of two is the one written", "[Proxy Settings]\nProxyType=0\n[B]\n[Proxy Settings]\nz=1\n",
       {{"httpProxy", "x"}, {"ProxyType", "2"}}, "[Proxy Settings]\nProxyType=2\n[B]\n[Proxy Settings]\nz=1\nhttpProxy=x\n"},
      {"CRLF line ends kept and used", "[A]\r\nx=1\r\n[Proxy Settings]\r\nProxyType=0\r\n", {{"ProxyType", "1"}, {"NoProxyFor", "a"}},
       "[A]\r\nx=1\r\n[Proxy Settings]\r\nProxyType=1\r\nNoProxyFor=a\r\n"},
      {"no final line end stays so", "[Proxy Settings]\nProxyType=0", {{"ProxyType", "1"}, {"httpProxy", "h"}},
       "[Proxy Settings]\nProxyType=1\nhttpProxy=h"},
      {"another case is another key", "[Proxy Settings]\nproxytype=0\n", {{"ProxyType", "1"}},
       "[Proxy Settings]\nproxytype=0\nProxyType=1\n"},
      {"a removal of what is not there changes nothing", "[A]\nx=1", {{"ProxyType", std::nullopt}}, "[A]\nx=1"},
  };
  // Whole texts are compared, so a disturbed byte outside the named keys fails too. With two
  // sections, a key that exists is changed where it stands (ProxyType=2 in the first), while a new
  // key goes into the last (httpProxy=x).
  for (const Case& c : cases) EXPECT_EQ(ApplyKConfigGroupChanges(c.before, kGroup, c.changes), c.after) << c.name;
}

TEST(KConfigText, TakingBackWhatAChangeAddedGivesBackTheText) {
  const std::string texts[] = {
      "",
      "[A]\nx=1\n",
      "[A]\nx=1",
      "[A]\nx=1\n\n",
      "[A]\r\nx=1\r\n",
      "[A]\nx=1\r",  // found by the fuzz target: a last line ending in a lone '\r'
      "[Proxy Settings]\nProxyUrlDisplayFlags=15\n\n[B]\nb=1\n",
      "[B]\nb=1\n\n[Proxy Settings]\nProxyType=0\n",
  };
  const Changes added = {{"ProxyType", "1"}, {"httpProxy", "http://h 8080"}, {"NoProxyFor", "a,b"}};
  for (const std::string& text : texts) {
    // Read before the change, as the old raw values cannot be had from the changed text.
    const auto before = ReadKConfigGroup(text, kGroup).raw;
    const std::string changed = ApplyKConfigGroupChanges(text, kGroup, added);
    Changes back;
    for (const auto& [key, value] : added) {
      const auto found = before.find(key);
      // The inverse of the change: a key that was absent is removed, one that was there gets its
      // raw text back, such as ProxyType=0 in the last text.
      back[key] = found == before.end() ? std::nullopt : std::optional<std::string>(found->second);
    }
    EXPECT_EQ(ApplyKConfigGroupChanges(changed, kGroup, back), text) << text;
  }
  // KConfig writes its groups apart by a blank line; a group emptied in the middle goes with it.
  const std::string kde = "[A]\nx=1\n\n[Proxy Settings]\nProxyType=1\n\n[Z]\nz=1\n";
  // Removing the last entry takes the header and one of the two blank lines around it, so [A] and
  // [Z] stay one blank line apart.
  EXPECT_EQ(ApplyKConfigGroupChanges(kde, kGroup, {{"ProxyType", std::nullopt}}), "[A]\nx=1\n\n[Z]\nz=1\n");
}

TEST(KConfigText, ValuesAsKConfigReadsThem) {
  // Outer blanks are trimmed from the raw text, while blanks written as escapes survive; \x41 is
  // the byte 'A'.
  EXPECT_EQ(KConfigValue("  a\\sb\\tc\\\\d\\x41 "), "a b\tc\\dA");
  // A comma splits, "\," is a comma within an entry, and empty entries are dropped.
  EXPECT_EQ(KConfigListEntries("a, b ,,c\\,d"), (std::vector<std::string>{"a", "b", "c,d"}));
  EXPECT_TRUE(KConfigBool("true"));
  EXPECT_TRUE(KConfigBool("On"));
  EXPECT_FALSE(KConfigBool("false"));
  EXPECT_FALSE(KConfigBool("NO"));
  EXPECT_FALSE(KConfigBool("0"));
  EXPECT_EQ(KConfigInt("2", 0), 2);
  EXPECT_EQ(KConfigInt("x", 0), 0);
  // The second argument is the fallback. The whole text must be a number: "1x" gives 5, not 1.
  EXPECT_EQ(KConfigInt("1x", 5), 5);
  // Written raw, several of these would be lost: outer blanks are trimmed, a backslash starts an
  // escape, and a line end closes the entry.
  for (const std::string& value : {std::string("plain"), std::string(" lead"), std::string("trail "), std::string("back\\slash"),
                                  std::string("tab\there"), std::string("nl\nhere"), std::string("nul\x01")})
    EXPECT_EQ(KConfigValue(KConfigEscape(value)), value) << value;
}

}  // namespace
