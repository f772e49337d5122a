#include "platform/linux/browser/running_browser.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>

#include "platform/linux/support/bounded_file.h"

namespace platform::linux_desktop {

namespace {

// A process's command line is at most a few pages; more is not one we look for.
constexpr std::size_t kMaxCommandLine = 1u << 20;

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

std::string ReadLink(const std::string& path) {
  char target[PATH_MAX];
  ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
  if (n < 0) return {};
  return std::string(target, static_cast<std::size_t>(n));
}

std::string CanonicalPath(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), std::free);
  return real ? std::string(real.get()) : path;
}

}  // namespace

bool RunsBinary(const ProcessView& process, const FileIdentity& binary, const std::string& binaryPath) {
  if (process.exe == binary) return true;
  const std::string deleted = " (deleted)";
  return process.exePath.ends_with(deleted) &&
         process.exePath.substr(0, process.exePath.size() - deleted.size()) == binaryPath;
}

bool IsVersionQuestion(std::string_view commandLine) {
  // "BINARY\0--version\0": the program and one argument.
  const std::size_t first = commandLine.find('\0');
  if (first == std::string_view::npos) return false;
  return commandLine.substr(first + 1) == std::string_view("--version\0", 10);
}

bool AnyMainProcessRunning(const std::string& binary, const std::function<bool(std::string_view)>& isHelper) {
  const std::string canonical = CanonicalPath(binary);
  // A binary that is gone leaves only its running copies, read as deleted at its path.
  struct stat binaryInfo {};
  FileIdentity binaryFile;
  if (::stat(binary.c_str(), &binaryInfo) == 0) binaryFile = {binaryInfo.st_dev, binaryInfo.st_ino};
  const uid_t me = ::getuid();
  std::unique_ptr<DIR, DirCloser> proc(::opendir("/proc"));
  if (!proc) return false;
  while (dirent* entry = ::readdir(proc.get())) {
    const std::string name = entry->d_name;
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string dir = "/proc/" + name;
    struct stat info {};
    if (::stat(dir.c_str(), &info) != 0 || info.st_uid != me) continue;
    // The link leads to the running file itself, even where its path means another file here.
    struct stat exeInfo {};
    if (::stat((dir + "/exe").c_str(), &exeInfo) != 0) continue;
    ProcessView process{{exeInfo.st_dev, exeInfo.st_ino}, ReadLink(dir + "/exe"), {}};
    std::optional<std::string> commandLine = ReadBoundedFile(dir + "/cmdline", kMaxCommandLine);
    if (!commandLine) continue;
    process.commandLine = std::move(*commandLine);
    if (RunsBinary(process, binaryFile, canonical) && !isHelper(process.commandLine) &&
        !IsVersionQuestion(process.commandLine))
      return true;
  }
  return false;
}

}  // namespace platform::linux_desktop
