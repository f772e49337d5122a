// Reading a file named from outside (a settings file, a proxy auto-configuration script, a
// /proc entry): regular files only, never more than a bound, never a wait. A directory, a FIFO,
// a device or a file over the bound is a file that cannot be read, with the reason.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace platform::linux_desktop {

// The whole file, or nullopt with the reason in problem (a short phrase such as "is a
// directory" or "is larger than 1048576 bytes", to follow the file's name).
std::optional<std::string> ReadBoundedFile(const std::string& path, std::size_t maxBytes,
                                           std::string* problem = nullptr);

}  // namespace platform::linux_desktop
