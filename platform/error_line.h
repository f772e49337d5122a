// One line on standard error in the program's name: "tarsel: text", or "tarsel: concern: text".
// The platform's own failures are reported this way, never by ending the process.
#pragma once

#include <string_view>

namespace platform {

void ReportLine(std::string_view text);
void ReportLine(std::string_view concern, std::string_view text);

}  // namespace platform
