// What /proc tells about a process: its start time, which tells a reused process id apart, and
// the boot it runs in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::linux_desktop {

// The start time (field 22 of /proc/PID/stat, in clock ticks since boot) from the text of
// that file; nullopt when the text is not of that form, or when its state (field 3) says the
// process has ended and waits only for its parent to reap it. The command name in field 2 may
// hold blanks and parentheses, so the fields are counted from its last closing parenthesis.
std::optional<std::uint64_t> StartTimeFromStat(std::string_view statText);

// The start time of a running process, or nullopt when there is no such process (or only its
// zombie).
std::optional<std::uint64_t> ProcessStartTime(std::uint32_t pid);

// This boot of the machine (/proc/sys/kernel/random/boot_id, read once); empty when unknown.
const std::string& BootId();

}  // namespace platform::linux_desktop
