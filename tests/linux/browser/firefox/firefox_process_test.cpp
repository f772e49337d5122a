/*
 * Checks how Firefox's debugging port is picked out of what it prints, and how the browser's
 * process and its profile folder are made. The line reader is fed pieces of text from memory
 * first; the same question is then put to real child processes, shell scripts that write to their
 * own output as a browser would. The process tests go through StartScript, then read the child's
 * standard error with WaitForBidiPort, which hands back both a port and the text it saw. The last
 * test needs no process: it ties the life of a folder on disk to a C++ scope.
 */
#include "platform/linux/browser/firefox/firefox_process.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace platform::linux_desktop {
namespace {

TEST(BidiPortLine, TakesOnlyAWholeLineThatSaysExactlyThePort) {
  struct Case {
    std::vector<std::string> pieces;
    std::optional<int> port;
  } cases[] = {
      {{"WebDriver BiDi listening on ws://127.0.0.1:41337\n"}, 41337},
      {{"*** You are running in headless mode.\nWebDriver BiDi listening on ws://127.0.0.1:9\r\n"}, 9},
      {{"WebDriver Bi", "Di listening on ws://127.0.", "0.1:5", "43\n"}, 543},
      // The first line that says it counts; later lines change nothing.
      {{"WebDriver BiDi listening on ws://127.0.0.1:1\nWebDriver BiDi listening on ws://127.0.0.1:2\n"}, 1},
      // Not yet a whole line.
      {{"WebDriver BiDi listening on ws://127.0.0.1:41337"}, std::nullopt},
      // A page's console message, a longer line, another host, no or a bad port.
      {{"console.log: WebDriver BiDi listening on ws://127.0.0.1:80\n"}, std::nullopt},
      {{"WebDriver BiDi listening on ws://127.0.0.1:80/x\n"}, std::nullopt},
      {{"WebDriver BiDi listening on ws://[::1]:80\n"}, std::nullopt},
      {{"WebDriver BiDi listening on ws://127.0.0.1:\n"}, std::nullopt},
      {{"WebDriver BiDi listening on ws://127.0.0.1:0\n"}, std::nullopt},
      {{"WebDriver BiDi listening on ws://127.0.0.1:65536\n"}, std::nullopt},
      {{"WebDriver BiDi listening on ws://127.0.0.1:-1\n"}, std::nullopt},
      // A line too long to be the port line, whose end says it.
      {{std::string(5000, 'x'), "WebDriver BiDi listening on ws://127.0.0.1:7\n"}, std::nullopt},
  };
  for (const Case& c : cases) {
    BidiPortLine reader;
    std::optional<int> port;
    // Each piece overwrites the result of the one before, so what is compared is the answer after
    // the last piece. In the split case the port is cut as ":5" and "43\n", and only the newline
    // in the last piece makes it 543.
    for (const std::string& piece : c.pieces) port = reader.Feed(piece.data(), piece.size());
    EXPECT_EQ(port, c.port) << c.pieces.back();
  }
}

// A stand-in for Firefox: a shell script run as the browser is.
FirefoxProcess StartScript(const std::string& script, std::vector<std::string> environment = {}) {
  std::string error;
  FirefoxProcess process = FirefoxProcess::Spawn({"/bin/sh", "-c", script}, environment, &error);
  // Not ASSERT_TRUE: a fatal assertion returns nothing, which a function with a return value
  // cannot do. After a failure the caller still gets the process object, an empty one.
  EXPECT_TRUE(process) << error;
  return process;
}

// The scripts end in "exec sleep" where the child has to outlive the wait: sleep replaces the
// shell under the same process id. The second script therefore runs into the 1500 ms limit, while
// the third closes its standard error by exiting and gets the other message.
TEST(WaitForBidiPort, ReadsOnlyTheChildsOwnStandardError) {
  struct Case {
    const char* script;
    std::optional<int> port;
    const char* error;
  } cases[] = {
      {"echo starting >&2; echo 'WebDriver BiDi listening on ws://127.0.0.1:4444' >&2; exec sleep 600", 4444, ""},
      // The line on its standard output, as another program's would be on Tarsel's: not taken.
      {"echo 'WebDriver BiDi listening on ws://127.0.0.1:4444'; exec sleep 600", std::nullopt,
       "did not say its WebDriver BiDi port within 1500 ms"},
      {"echo 'Error: no display' >&2; exit 1", std::nullopt, "ended before it said its WebDriver BiDi port"},
  };
  for (const Case& c : cases) {
    FirefoxProcess process = StartScript(c.script);
    std::string seen, error;
    testing::internal::CaptureStdout();
    EXPECT_EQ(WaitForBidiPort(process.Errors(), std::chrono::milliseconds(1500), &seen, &error), c.port) << c.script;
    testing::internal::GetCapturedStdout();
    // The expected text of the successful case is empty, and an empty string is found at position
    // 0, so this line checks only the two failures.
    EXPECT_NE(error.find(c.error), std::string::npos) << c.script << ": " << error;
    if (c.port) {
      // rfind from position 0 matches only at the start: the text seen must begin with the line
      // printed before the port line.
      EXPECT_EQ(seen.rfind("starting\n", 0), 0u) << seen;
    }
  }
}

// The script prints four fields: a variable only the parent has, one that both the parent and the
// extra entries set, its session id and its process id. The last two are equal only if the child
// leads a session of its own.
TEST(FirefoxProcess, GetsOurEnvironmentWithItsOwnEntriesWinningAndASessionOfItsOwn) {
  setenv("TARSEL_TEST_KEPT", "kept", 1);
  setenv("MOZ_DEFAULT_PREFS", "the user's", 1);
  FirefoxProcess process = StartScript(
      "echo \"$TARSEL_TEST_KEPT|$MOZ_DEFAULT_PREFS|$(ps -o sid= -p $$ | tr -d ' ')|$$\" >&2",
      {"MOZ_DEFAULT_PREFS=pref(\"a\", 1);"});
  // The child got its copy of the environment when it was spawned, so clearing the variables here
  // does not reach it, and later tests do not see them.
  unsetenv("TARSEL_TEST_KEPT");
  unsetenv("MOZ_DEFAULT_PREFS");
  std::string seen, error;
  // No port is ever said, so the result is ignored. The call serves to gather the child's standard
  // error until the script ends; 30 seconds is only the upper bound.
  WaitForBidiPort(process.Errors(), std::chrono::seconds(30), &seen, &error);
  EXPECT_EQ(seen, "kept|pref(\"a\", 1);|" + std::to_string(process.Pid()) + "|" + std::to_string(process.Pid()) + "\n");
}

TEST(TemporaryProfile, HoldsAQuietUserJsAndGoesWithItsOwner) {
  // Declared outside the block so that the path can still be looked up after the profile object is
  // gone.
  std::string path;
  {
    std::string error;
    TemporaryProfile profile = TemporaryProfile::Make(&error);
    ASSERT_TRUE(profile) << error;
    path = profile.Path();
    std::ifstream userJs(path + "/user.js");
    std::string text((std::istreambuf_iterator<char>(userJs)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("browser.aboutwelcome.enabled"), std::string::npos);
    EXPECT_EQ(text.find("network.proxy"), std::string::npos);  // the proxy never goes into a profile
    // A folder with a file in it cannot be removed by a plain rmdir, so the check after the block
    // passes only if the whole tree is deleted.
    mkdir((path + "/sub").c_str(), 0700);
    std::ofstream(path + "/sub/prefs.js") << "x";
  }
  struct stat info {};
  EXPECT_NE(stat(path.c_str(), &info), 0);
}

}  // namespace
}  // namespace platform::linux_desktop
