// The program directory and the full-path rule, on Windows-like and Posix-like machines.
#include <gtest/gtest.h>

#include <string>

#include "platform/api.h"
#include "platform/paths.h"
#include "platform/sim/machine.h"

namespace {

using platform::PathStyle;

// The cut keeps the separator, so a file name can be appended directly; a path without a separator
// gives an empty directory.
TEST(ProgramDirectory, IsTheProgramsPathCutAfterItsLastTrueSeparator) {
  struct Case {
    PathStyle style;
    UINT codePage;
    std::string modulePath;
    std::string directory;
  };
  const Case cases[] = {
      {PathStyle::Windows, CP_UTF8, "C:\\Tools\\Tarsel.exe", "C:\\Tools\\"},
      {PathStyle::Windows, CP_UTF8, "C:\\Tarsel.exe", "C:\\"},
      {PathStyle::Windows, CP_UTF8, "Tarsel.exe", ""},
      {PathStyle::Windows, CP_UTF8, "", ""},
      // On a Windows-like machine only the backslash separates.
      {PathStyle::Windows, CP_UTF8, "C:/Tools/Tarsel.exe", ""},
      {PathStyle::Windows, CP_UTF8, "C:\\Tools/Sub/Tarsel.exe", "C:\\"},
      // Shift-JIS: 表 is 0x95 0x5C, ソ is 0x83 0x5C; their second byte is no separator.
      {PathStyle::Windows, CP_SHIFT_JIS, "C:\\Tools\\\x95\x5C.exe", "C:\\Tools\\"},
      {PathStyle::Windows, CP_SHIFT_JIS, "C:\\\x83\x5C\x83\x74\x83\x67\\\x95\x5C\x95\x5C", "C:\\\x83\x5C\x83\x74\x83\x67\\"},
      {PathStyle::Windows, CP_SHIFT_JIS, "\x95\x5CTarsel.exe", ""},
      // The same bytes on a UTF-8 machine are no double-byte characters.
      {PathStyle::Windows, CP_UTF8, "C:\\Tools\\\x95\x5C.exe", "C:\\Tools\\\x95\x5C"},
      {PathStyle::Posix, CP_UTF8, "/opt/tarsel/tarsel", "/opt/tarsel/"},
      {PathStyle::Posix, CP_UTF8, "/tarsel", "/"},
      {PathStyle::Posix, CP_UTF8, "C:\\Tools\\tarsel", ""},
      {PathStyle::Posix, CP_UTF8, "/home/\xC3\xA9t\xC3\xA9/bin/tarsel", "/home/\xC3\xA9t\xC3\xA9/bin/"},
  };
  for (const auto& c : cases) {
    // PrintToString escapes the bytes that are not printable, which keeps the Shift-JIS paths
    // legible in a failure message.
    SCOPED_TRACE(testing::PrintToString(c.modulePath));
    // ProgramDirectory takes no arguments and reads the simulated machine, so one must exist, with
    // its fields set, before the call.
    sim::Machine m;
    m.pathStyle = c.style;
    // The code page decides whether 0x5C after 0x95 is half of a character or a separator, so the
    // same bytes give different directories in the cases above.
    m.codePage = c.codePage;
    m.modulePath = c.modulePath;
    EXPECT_EQ(platform::ProgramDirectory(), c.directory);
  }
}

TEST(ProgramDirectory, ReadsAtMostTheFirst259BytesOfTheProgramsPath) {
  sim::Machine m;
  // 3 + 250 + 1 = 254 bytes, so this last backslash is still within the first 259. Five bytes of
  // "subfolder" follow before the limit, and the backslash after it is byte 264, so the cut falls
  // back to the end of `deep`.
  const std::string deep = "C:\\" + std::string(250, 'd') + "\\";
  m.modulePath = deep + "subfolder\\Tarsel.exe";  // its last backslash lies past byte 259
  EXPECT_EQ(platform::ProgramDirectory(), deep);
}

// The colon may stand anywhere and counts on both kinds of machine, so addresses and drive paths
// are full on Posix too. A leading slash or backslash alone is not enough on Windows.
TEST(IsFullPath, HoldsAColonOrOnPosixStartsAtTheRoot) {
  struct Case {
    PathStyle style;
    std::string path;
    bool full;
  };
  const Case cases[] = {
      {PathStyle::Windows, "D:\\Pages\\Start.html", true},
      {PathStyle::Windows, "file:///D:/Pages/Start.html", true},
      {PathStyle::Windows, "Tarsel.html", false},
      {PathStyle::Windows, "pages\\start.html", false},
      {PathStyle::Windows, "\\pages\\start.html", false},
      {PathStyle::Windows, "/pages/start.html", false},
      {PathStyle::Windows, "", false},
      {PathStyle::Posix, "/srv/pages/start.html", true},
      {PathStyle::Posix, "D:\\Pages\\Start.html", true},
      {PathStyle::Posix, "pages/start.html", false},
      {PathStyle::Posix, "Tarsel.html", false},
      {PathStyle::Posix, "", false},
  };
  // Each case gets a new machine, so no path style carries over from the one before.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    sim::Machine m;
    m.pathStyle = c.style;
    EXPECT_EQ(platform::IsFullPath(c.path), c.full);
  }
}

TEST(IsFileSystemCaseSensitive, OnlyOnAPosixMachine) {
  sim::Machine m;
  m.pathStyle = PathStyle::Windows;
  EXPECT_FALSE(IsFileSystemCaseSensitive());
  // The style changes on the same machine between two calls, so the answer has to be worked out at
  // each call and not remembered.
  m.pathStyle = PathStyle::Posix;
  EXPECT_TRUE(IsFileSystemCaseSensitive());
}

}  // namespace
