// Which processes count as a running browser of this kind.
#include "platform/linux/browser/chromium/chromium_running.h"

#include <gtest/gtest.h>

#include <string>

namespace platform::linux_desktop {
namespace {

TEST(IsChromiumMainProcess, SeesTheMainProcessOfTheBinaryFileOnly) {
  using namespace std::string_literals;
  const std::string b = "/usr/lib/chromium/chromium";
  const FileIdentity browser{8, 1234}, other{8, 99}, elsewhere{9, 1234};
  struct Case {
    FileIdentity exe;
    std::string exePath, commandLine;
    bool expected;
  } cases[] = {
      {browser, b, b + "\0--user-data-dir=/x\0"s, true},
      {browser, b, b + "\0--headless\0--remote-debugging-pipe\0"s, true},
      {browser, "/opt/other/name", "x\0"s, true},           // the same file by another path
      {other, b + " (deleted)", b + "\0"s, true},            // replaced by an upgrade while it runs
      {browser, b, b + "\0--type=renderer\0--lang=en\0"s, false},
      {browser, b, b + " --type=zygote --no-sandbox"s, false},  // a helper that rewrote its command line
      {other, b, b + "\0"s, false},                          // another file seen at that path (a container's)
      {elsewhere, b, b + "\0"s, false},                      // same inode number, other file system
      {other, "/usr/bin/bash", "/bin/bash\0/usr/bin/chromium\0"s, false},
      {other, "/usr/lib/chromium/chromium-other (deleted)", b + "\0"s, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsChromiumMainProcess({c.exe, c.exePath, c.commandLine}, browser, b), c.expected) << c.exePath;
}

}  // namespace
}  // namespace platform::linux_desktop
