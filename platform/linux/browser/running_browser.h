// Whether a browser already runs for this user, from a scan of /proc: the part every browser
// shares. Each browser says which of its binary's processes is its main one.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace platform::linux_desktop {

// A file as the kernel knows it, whatever path leads to it.
struct FileIdentity {
  unsigned long long device = 0;
  unsigned long long inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// One process's view: its executable's identity and path (as /proc/PID/exe reads them) and its
// command line (NUL-separated, as /proc/PID/cmdline reads). A binary that an upgrade has
// replaced while it runs is another file, read as "PATH (deleted)": it still counts when that
// path is the binary's.
struct ProcessView {
  FileIdentity exe;
  std::string exePath;
  std::string commandLine;
};

// Whether the process runs the binary: the file itself (not its path: a container's or
// chroot's view of another file at that path does not count), or its replaced copy.
bool RunsBinary(const ProcessView& process, const FileIdentity& binary, const std::string& binaryPath);

// Whether a command line (NUL-separated) is the binary asked only for its version, as the
// browser's choice asks it: such a process ends at once and is no running browser.
bool IsVersionQuestion(std::string_view commandLine);

// Whether a process of this user runs the binary and is neither one of its helpers (isHelper,
// told the process's command line) nor a question for its version.
bool AnyMainProcessRunning(const std::string& binary, const std::function<bool(std::string_view)>& isHelper);

}  // namespace platform::linux_desktop
