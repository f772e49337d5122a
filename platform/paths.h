// Path rules that depend on the machine's path style.
#pragma once

#include <string>

namespace platform {

// The program file's folder with its final separator ("C:\Tools\" or "/opt/tarsel/"); empty
// when the program's path holds no separator.
std::string ProgramDirectory();

// Whether a path is meant as it stands rather than relative to the program: one holding a
// drive or scheme colon, or on a Posix-style machine one starting at the root.
bool IsFullPath(const std::string& path);

}  // namespace platform
