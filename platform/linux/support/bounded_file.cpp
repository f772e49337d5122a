#include "platform/linux/support/bounded_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/linux/support/unique_fd.h"

namespace platform::linux_desktop {

namespace {

std::optional<std::string> Refuse(std::string* problem, std::string reason) {
  if (problem != nullptr) *problem = std::move(reason);
  return std::nullopt;
}

const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "is a directory";
  if (S_ISFIFO(mode)) return "is a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device";
  if (S_ISSOCK(mode)) return "is a socket";
  return "is not a regular file";
}

}  // namespace

std::optional<std::string> ReadBoundedFile(const std::string& path, std::size_t maxBytes, std::string* problem) {
  // Non-blocking, so that opening a FIFO never waits for a writer; checked before any read.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd) return Refuse(problem, std::string("cannot be opened: ") + std::strerror(errno));
  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0) return Refuse(problem, std::string("cannot be read: ") + std::strerror(errno));
  if (!S_ISREG(info.st_mode)) return Refuse(problem, KindOf(info.st_mode));
  const std::string tooLarge = "is larger than " + std::to_string(maxBytes) + " bytes";
  if (static_cast<unsigned long long>(info.st_size) > maxBytes) return Refuse(problem, tooLarge);
  // The size is read, not trusted: /proc files say 0, and a file may grow while it is read.
  std::string contents;
  // Room for what the file says it holds (and one byte to see its end), so a large file is
  // read without regrowth.
  contents.reserve(static_cast<std::size_t>(info.st_size) + 1);
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Refuse(problem, std::string("cannot be read: ") + std::strerror(errno));
    if (n == 0) break;
    if (contents.size() + static_cast<std::size_t>(n) > maxBytes) return Refuse(problem, tooLarge);
    contents.append(buffer, static_cast<std::size_t>(n));
  }
  return contents;
}

}  // namespace platform::linux_desktop
