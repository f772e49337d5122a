// What /proc tells about a process: its start time, read from the stat line.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "platform/linux/support/process_stat.h"

namespace {

using platform::linux_desktop::StartTimeFromStat;

TEST(ProcessStat, StartTimeIsField22CountedAfterTheCommandName) {
  const std::string tail = " S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 987654 20 21\n";
  EXPECT_EQ(StartTimeFromStat("42 (tarsel)" + tail), 987654u);
  // A command name with blanks and parentheses does not shift the fields.
  EXPECT_EQ(StartTimeFromStat("42 (a) b (c) d)" + tail), 987654u);
  EXPECT_FALSE(StartTimeFromStat("42 (tarsel) S 1 2 3"));
  EXPECT_FALSE(StartTimeFromStat("no parenthesis at all"));
  EXPECT_FALSE(StartTimeFromStat("42 (x) S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 12x 20"));
  // An ended process that its parent has not reaped yet no longer runs.
  const std::string ended = " 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 987654 20 21\n";
  EXPECT_FALSE(StartTimeFromStat("42 (tarsel) Z" + ended));
  EXPECT_FALSE(StartTimeFromStat("42 (tarsel) X" + ended));
}

TEST(ProcessStat, OwnProcessHasAStartTimeAndAnUnusedIdOrAZombieHasNone) {
  EXPECT_TRUE(platform::linux_desktop::ProcessStartTime(static_cast<std::uint32_t>(getpid())).has_value());
  EXPECT_FALSE(platform::linux_desktop::ProcessStartTime(0x7FFFFFF0u).has_value());

  // A child that has exited and is not reaped yet: its entry stays in /proc, as a zombie.
  const pid_t child = fork();
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  siginfo_t info{};
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
  EXPECT_FALSE(platform::linux_desktop::ProcessStartTime(static_cast<std::uint32_t>(child)).has_value());
  waitpid(child, nullptr, 0);
}

}  // namespace
