#include "platform/linux/browser/running_browser.h"

#include <gtest/gtest.h>

#include <string>

namespace platform::linux_desktop {
namespace {

using namespace std::string_literals;

// Another Tarsel asking the binary what it is (browser_choice.h) starts no browser: its
// question must not make a Start be refused.
TEST(IsVersionQuestion, IsTheBinaryWithTheOneArgumentVersion) {
  struct Case {
    std::string commandLine;
    bool question;
  } cases[] = {
      {"/usr/lib/chromium/chromium\0--version\0"s, true},
      {"/usr/lib/firefox-esr/firefox-esr\0--version\0"s, true},
      {"/usr/lib/chromium/chromium\0--version\0--headless\0"s, false},
      {"/usr/lib/chromium/chromium\0--headless\0--version\0"s, false},
      {"/usr/lib/chromium/chromium\0"s, false},
      {"/usr/lib/chromium/chromium\0--versions\0"s, false},
      {"/usr/lib/chromium/chromium --version"s, false},  // a helper's rewritten line: one string
      {""s, false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsVersionQuestion(c.commandLine), c.question) << c.commandLine;
}

}  // namespace
}  // namespace platform::linux_desktop
