/*
 * Checks that a bounded read returns a regular file's whole contents up to a limit, and otherwise
 * gives nothing plus a reason. A fixture builds one directory entry of each kind per test. The
 * first test reads them directly, the second through DesktopBackend, where the reason shows up on
 * standard error instead.
 */
#include "platform/linux/support/bounded_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "platform/linux/session/desktop_backend.h"

namespace platform::linux_desktop {
namespace {

class BoundedFileTest : public ::testing::Test {
 protected:
  // mkdtemp fills in the X's in place, so the template is a writable array and is copied to dir_
  // only afterwards. Path and Write depend on dir_ being set first.
  void SetUp() override {
    char name[] = "/tmp/tarsel-bounded-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
    Write("small", "abc");
    Write("empty", "");
    // These two sizes straddle the bound of 1000 passed in the test: 1000 bytes must still be
    // read, 1001 refused.
    Write("exact", std::string(1000, 'x'));
    Write("over", std::string(1001, 'x'));
    ASSERT_EQ(mkdir(Path("folder").c_str(), 0700), 0);
    ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  void Write(const std::string& name, const std::string& text) { std::ofstream(Path(name)) << text; }

  std::string dir_;
};

TEST_F(BoundedFileTest, ReadsRegularFilesUpToTheBoundAndRefusesEverythingElse) {
  struct Case {
    std::string path;
    std::optional<std::string> contents;
    std::string problem;
  } cases[] = {
      {Path("small"), "abc", ""},
      {Path("empty"), "", ""},
      {Path("exact"), std::string(1000, 'x'), ""},
      {Path("over"), std::nullopt, "is larger than 1000 bytes"},
      {Path("folder"), std::nullopt, "is a directory"},
      {Path("fifo"), std::nullopt, "is a FIFO"},  // and no wait for a writer
      {"/dev/zero", std::nullopt, "is a device"},
      {Path("missing"), std::nullopt, "cannot be opened: No such file or directory"},
      {"/proc/self/cmdline", std::nullopt, ""},  // says size 0, is read all the same
  };
  for (const Case& c : cases) {
    // Fresh for each case, so a reason left by an earlier refusal cannot pass for this one's.
    std::string problem;
    const std::optional<std::string> contents = ReadBoundedFile(c.path, 1000, &problem);
    // The command line differs from run to run, so only its presence is checked; the table's
    // nullopt is never compared.
    if (c.path == "/proc/self/cmdline") {
      ASSERT_TRUE(contents.has_value());
      EXPECT_FALSE(contents->empty());
      continue;
    }
    EXPECT_EQ(contents, c.contents) << c.path;
    EXPECT_EQ(problem, c.problem) << c.path;
  }
}

TEST_F(BoundedFileTest, ASettingsFileThatCannotBeReadGivesTheDefaultsWithOneLine) {
  char program[] = "tarsel";
  char* argv[] = {program, nullptr};
  // One backend serves both names: the FIFO still gets its line after the folder's, so the
  // once-only rule holds per path.
  DesktopBackend desktop(1, argv);
  for (const char* name : {"folder", "fifo"}) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(desktop.ReadFile(Path(name)), std::nullopt);
    EXPECT_EQ(desktop.ReadFile(Path(name)), std::nullopt);  // every read of a run: said once
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(Path(name)), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
  testing::internal::CaptureStderr();
  EXPECT_EQ(desktop.ReadFile(Path("missing")), std::nullopt);  // a missing file is no news
  EXPECT_EQ(desktop.ReadFile(Path("small")), "abc");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace platform::linux_desktop
