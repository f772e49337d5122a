// Starting a child in a session of its own with only the descriptors it is handed.
#include "platform/linux/support/spawn_in_session.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/linux/support/unique_fd.h"

namespace platform::linux_desktop {
namespace {

std::string ReadAll(int fd) {
  std::string text;
  char buffer[256];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  return text;
}

TEST(SpawnInSession, HandsTheChildNoDescriptorButItsOwn) {
  // A descriptor of ours that is not close-on-exec, as a library might leave one.
  UniqueFd devNull(open("/dev/null", O_RDONLY | O_CLOEXEC));
  UniqueFd leaked(fcntl(devNull.Get(), F_DUPFD, 20));
  ASSERT_GE(leaked.Get(), 20);
  UniqueFd three(open("/dev/null", O_RDONLY | O_CLOEXEC)), four(open("/dev/null", O_WRONLY | O_CLOEXEC));
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  UniqueFd report(ends[0]), reportEnd(ends[1]);
  const std::string fd = std::to_string(leaked.Get());
  // The child says on its standard error, the pipe handed to it, which descriptors it has.
  const std::string script = "for fd in 3 4 " + fd + "; do [ -e /proc/$$/fd/$fd ] && echo -n \"$fd \" >&2; done";
  std::string error;
  const pid_t pid = SpawnInSession({"/bin/sh", "-c", script},
                                   {.asFd3 = three.Get(), .asFd4 = four.Get(), .asStderr = reportEnd.Get()}, &error);
  ASSERT_GT(pid, 0) << error;
  reportEnd.Reset();
  const std::string fds = ReadAll(report.Get());
  waitpid(pid, nullptr, 0);
  EXPECT_EQ(fds, "3 4 ");  // its own, and not the descriptor of ours
}

TEST(ForkInSession, TheCopyHasItsOwnSessionAndNoDescriptorButItsOwn) {
  UniqueFd devNull(open("/dev/null", O_RDONLY | O_CLOEXEC));
  UniqueFd leaked(fcntl(devNull.Get(), F_DUPFD, 20));  // not close-on-exec, as a library's might be
  ASSERT_GE(leaked.Get(), 20);
  UniqueFd three(open("/dev/null", O_RDONLY | O_CLOEXEC)), four(open("/dev/null", O_WRONLY | O_CLOEXEC));
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  UniqueFd report(ends[0]), reportEnd(ends[1]);
  std::string error;
  const pid_t pid = ForkInSession({.asFd3 = three.Get(), .asFd4 = four.Get(), .asStderr = reportEnd.Get()}, &error);
  ASSERT_GE(pid, 0) << error;
  if (pid == 0) {
    // The copy says on its standard error, the pipe handed to it, what it has.
    std::string said;
    for (int fd = 0; fd < 64; ++fd)
      if (fcntl(fd, F_GETFD) >= 0) said += std::to_string(fd) + " ";
    said += getsid(0) == getpid() ? "own session" : "Tarsel's session";
    (void)!write(2, said.data(), said.size());
    _exit(0);
  }
  reportEnd.Reset();
  const std::string said = ReadAll(report.Get());
  int status = -1;
  waitpid(pid, &status, 0);
  EXPECT_EQ(said, "0 1 2 3 4 own session");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(SpawnInSession, TheChildHasOurEnvironmentWithTheGivenSettingsInPlace) {
  ::setenv("TARSEL_SPAWN_KEPT", "ours", 1);
  ::setenv("TARSEL_SPAWN_SET", "ours", 1);
  UniqueFd three(open("/dev/null", O_RDONLY | O_CLOEXEC)), four(open("/dev/null", O_WRONLY | O_CLOEXEC));
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  UniqueFd report(ends[0]), reportEnd(ends[1]);
  std::string error;
  const pid_t pid = SpawnInSession({"/bin/sh", "-c", "env | grep ^TARSEL_SPAWN_ | sort >&2"},
                                   {.asFd3 = three.Get(), .asFd4 = four.Get(), .asStderr = reportEnd.Get()}, &error,
                                   nullptr, {"TARSEL_SPAWN_SET=given", "TARSEL_SPAWN_NEW=given"});
  ASSERT_GT(pid, 0) << error;
  reportEnd.Reset();
  const std::string seen = ReadAll(report.Get());
  waitpid(pid, nullptr, 0);
  ::unsetenv("TARSEL_SPAWN_KEPT");
  ::unsetenv("TARSEL_SPAWN_SET");
  EXPECT_EQ(seen, "TARSEL_SPAWN_KEPT=ours\nTARSEL_SPAWN_NEW=given\nTARSEL_SPAWN_SET=given\n");
}

TEST(SpawnInSession, AProgramThatCannotStartGivesItsReason) {
  UniqueFd three(open("/dev/null", O_RDONLY | O_CLOEXEC)), four(open("/dev/null", O_WRONLY | O_CLOEXEC));
  std::string error;
  EXPECT_EQ(SpawnInSession({"/nonexistent/program"}, {.asFd3 = three.Get(), .asFd4 = four.Get()}, &error), -1);
  EXPECT_EQ(error, "No such file or directory");
}

}  // namespace
}  // namespace platform::linux_desktop
