/*
 * Reads the text once, collecting each argument in current until an unquoted separator or the end
 * completes it.
 */
#include "platform/command_line.h"

namespace platform {

std::vector<std::string> SplitCommandLine(const std::string& commandLine) {
  std::vector<std::string> arguments;
  std::string current;
  bool inArgument = false;  // "" is an argument of its own, so quotes alone start one
  bool quoted = false;
  for (char c : commandLine) {
    if (c == '"') {
      // Marks only toggle the state and do not split: a"b c"d gives the single argument ab cd.
      quoted = !quoted;
      inArgument = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (inArgument) {
        arguments.push_back(std::move(current));
        current.clear();
        inArgument = false;
      }
    } else {
      current.push_back(c);
      inArgument = true;
    }
  }
  // No separator follows the last argument, so it is added here, even when its quotation mark was
  // never closed.
  if (inArgument) arguments.push_back(std::move(current));
  return arguments;
}

}  // namespace platform
