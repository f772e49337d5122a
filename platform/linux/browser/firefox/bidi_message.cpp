/*
 * Sorts the text of one browser message into a reply or an event, or refuses it with a reason.
 * ReadBidiMessage parses the text, picks a branch by its type field and has CommandId check a
 * reply's id; each refusal goes through Fail, so the caller gets nullopt and words to report.
 */
#include "platform/linux/browser/firefox/bidi_message.h"

#include <climits>

#include "platform/linux/browser/chromium/chromium_devtools_message.h"

namespace platform::linux_desktop {

namespace {

using nlohmann::json;

// A command id as we send them: a whole number from 1 to INT_MAX.
std::optional<int> CommandId(const json& object) {
  if (!object.is_object()) return std::nullopt;
  const auto id = object.find("id");
  if (id == object.end()) return std::nullopt;
  if (id->is_number_unsigned()) {
    const auto value = id->get<json::number_unsigned_t>();
    // Compared before the cast: 4294967297 would narrow to 1 and pass for the answer to command 1.
    if (value >= 1 && value <= static_cast<json::number_unsigned_t>(INT_MAX)) return static_cast<int>(value);
  } else if (id->is_number_integer()) {
    // Parsed JSON comes here only with a negative number, which the test refuses.
    const auto value = id->get<json::number_integer_t>();
    if (value >= 1 && value <= INT_MAX) return static_cast<int>(value);
  }
  return std::nullopt;
}

std::optional<BidiMessage> Fail(std::string* problem, std::string reason) {
  if (problem != nullptr) *problem = std::move(reason);
  return std::nullopt;
}

}  // namespace

std::optional<BidiMessage> ReadBidiMessage(std::string_view text, std::string* problem) {
  // The false turns exceptions off: broken JSON comes back as a discarded value, tested next.
  json parsed = json::parse(text.begin(), text.end(), nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return Fail(problem, "a message that is not a JSON object");
  const std::string type = TextField(parsed, "type");
  BidiMessage message;
  if (type == "success" || type == "error") {
    std::string words;
    if (type == "error") {
      // The code names the kind; the message says what happened.
      words = TextField(parsed, "error");
      const std::string said = TextField(parsed, "message");
      // With the code "no such frame" and the message "gone" this gives "no such frame: gone";
      // without a code, just "gone".
      if (!said.empty()) words += (words.empty() ? "" : ": ") + said;
      if (words.empty()) words = "error";
    }
    // Read after the words, since an error without a usable id still reports them.
    const std::optional<int> id = CommandId(parsed);
    if (!id) {
      if (type == "error") return Fail(problem, "an error about no command of ours (" + words + ")");
      return Fail(problem, "a reply whose id is not a command's");
    }
    message.isReply = true;
    message.id = *id;
    message.ok = type == "success";
    if (message.ok)
      message.result = ObjectField(parsed, "result");
    else
      message.error = std::move(words);
    return message;
  }
  if (type == "event") {
    message.method = TextField(parsed, "method");
    if (message.method.empty()) return Fail(problem, "an event without a method");
    message.params = ObjectField(parsed, "params");
    return message;
  }
  return Fail(problem, "a message of no known type");
}

}  // namespace platform::linux_desktop
