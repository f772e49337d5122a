// Splitting the raw command line into the program's arguments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/command_line.h"

namespace {

struct SplitCase {
  std::string commandLine;
  std::vector<std::string> arguments;
};

TEST(SplitCommandLine, SeparatesByBlanksAndTabsAndGroupsQuotedSpans) {
  const SplitCase cases[] = {
      {"", {}},
      {"   \t ", {}},
      {"Tarsel.exe", {"Tarsel.exe"}},
      {"\"C:\\Program Files\\Tarsel.exe\"", {"C:\\Program Files\\Tarsel.exe"}},
      {"Tarsel.exe /INI=a.ini", {"Tarsel.exe", "/INI=a.ini"}},
      {"  Tarsel.exe \t /INI=a.ini\t\tx  ", {"Tarsel.exe", "/INI=a.ini", "x"}},
      // The marks may sit anywhere in an argument and are dropped; the span keeps its blanks.
      {"Tarsel.exe /INI=\"D:\\My Dir\\a.ini\"", {"Tarsel.exe", "/INI=D:\\My Dir\\a.ini"}},
      {"Tarsel.exe \"/INI=D:\\My\tDir\\a.ini\"", {"Tarsel.exe", "/INI=D:\\My\tDir\\a.ini"}},
      {"Tarsel.exe a\"b c\"d", {"Tarsel.exe", "ab cd"}},
      // An empty pair is an empty argument; an unclosed span runs to the end.
      {"Tarsel.exe \"\" x", {"Tarsel.exe", "", "x"}},
      {"Tarsel.exe \"open span  here", {"Tarsel.exe", "open span  here"}},
      // Backslashes are ordinary characters, also before a mark.
      {"Tarsel.exe \"C:\\Dir\\\" next", {"Tarsel.exe", "C:\\Dir\\", "next"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.commandLine);
    EXPECT_EQ(platform::SplitCommandLine(c.commandLine), c.arguments);
  }
}

}  // namespace
