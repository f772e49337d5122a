#include "platform/error_line.h"

#include <cstdio>
#include <string>

namespace platform {

namespace {

constexpr std::string_view kProgramName = "tarsel";

// Written with one call, so that lines of two threads never mix.
void WriteLine(std::string_view concern, std::string_view text) {
  std::string line(kProgramName);
  line += ": ";
  if (!concern.empty()) line.append(concern).append(": ");
  line.append(text).push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

void ReportLine(std::string_view text) { WriteLine({}, text); }
void ReportLine(std::string_view concern, std::string_view text) { WriteLine(concern, text); }

}  // namespace platform
