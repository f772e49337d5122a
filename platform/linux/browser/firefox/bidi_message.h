// One WebDriver BiDi message from Firefox, read with a check of every field's type: the
// browser is outside input, and a field of an unexpected type is treated as missing, never
// thrown over.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace platform::linux_desktop {

struct BidiMessage {
  // A reply ("success" or "error") answers the command with its id (1 and up); an event has a
  // method and no id.
  bool isReply = false;
  int id = 0;
  bool ok = false;        // a reply: a result, not an error
  nlohmann::json result;  // a success's result object (empty when missing)
  std::string error;      // an error's code and message, never empty for an error
  std::string method;     // an event's method
  nlohmann::json params;  // an event's params object (empty when missing)
};

// The message in text, or nullopt with the reason in problem when it is not a JSON object, has
// no known type, is a reply without a command's id (an error about no command says its words
// in problem) or an event without a method.
std::optional<BidiMessage> ReadBidiMessage(std::string_view text, std::string* problem = nullptr);

}  // namespace platform::linux_desktop
