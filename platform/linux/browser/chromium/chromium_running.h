// Whether a browser of this kind already runs for this user, from a scan of /proc.
#pragma once

#include <string>

namespace platform::linux_desktop {

// Whether the main process of a browser of this kind runs for this user: same user, the same
// binary file (the file itself, not its path: a container's or chroot's view of another file
// at that path does not count), any profile, headless or not. Without an argument, the binary
// the settings from the environment name.
bool AnyChromiumRunning();
bool AnyChromiumRunning(const std::string& binary);

// A file as the kernel knows it, whatever path leads to it.
struct FileIdentity {
  unsigned long long device = 0;
  unsigned long long inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// One process's view for that test: its executable's identity and path (as /proc/PID/exe reads
// them) and its command line (NUL-separated, as /proc/PID/cmdline reads). A binary that an
// upgrade has replaced while it runs is another file, read as "PATH (deleted)": it still counts
// when that path is the binary's.
struct ProcessView {
  FileIdentity exe;
  std::string exePath;
  std::string commandLine;
};
bool IsChromiumMainProcess(const ProcessView& process, const FileIdentity& binary, const std::string& binaryPath);

}  // namespace platform::linux_desktop
