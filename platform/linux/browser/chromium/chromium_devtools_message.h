// One message from the browser's DevTools pipe, read with a check of every field's type: the
// browser is outside input, and a field of an unexpected type is treated as missing, never
// thrown over.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace platform::linux_desktop {

struct DevToolsMessage {
  // A reply answers the command with its id (1 and up); an event has a method and no id.
  bool isReply = false;
  int id = 0;
  bool ok = false;            // a reply: a result, not an error
  nlohmann::json result;      // a reply's result object (empty when missing)
  std::string error;          // a reply's error message
  std::string method;         // an event's method
  nlohmann::json params;      // an event's params object (empty when missing)
  std::string sessionId;      // an event's session, empty for the browser's own
};

// The message in text, or nullopt with the reason in problem when it is not JSON, not an
// object, or neither a reply with a usable id nor an event with a method.
std::optional<DevToolsMessage> ReadDevToolsMessage(std::string_view text, std::string* problem = nullptr);

// Typed reads of one field of an object: the field's value when the object is an object and the
// field has that type, otherwise the empty value.
std::string TextField(const nlohmann::json& object, const char* name);
const nlohmann::json& ObjectField(const nlohmann::json& object, const char* name);
const nlohmann::json& ArrayField(const nlohmann::json& object, const char* name);

}  // namespace platform::linux_desktop
