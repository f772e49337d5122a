// Splitting a command line into the program's arguments.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Blanks and tabs separate arguments; a span in double quotation marks may hold blanks and
// tabs, and the marks themselves are dropped. Argument 0 is the program itself. Backslashes
// are ordinary characters: a path such as C:\Dir\ keeps its last backslash.
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

}  // namespace platform
