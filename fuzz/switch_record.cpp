// The record of a switch as any text: it reads whole or says why, and never crashes. Beyond
// that, what reads writes back to a text that reads as the same state, so that a record Tarsel
// wrote is the record Tarsel reads, whatever bytes the places held.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "fuzz/promise.h"
#include "platform/proxy_switch/switch_record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string why;
  const std::optional<platform::SwitchState> state = platform::ParseSwitchState(text, &why);
  if (!state) {
    Require(!why.empty(), "a record that does not read says why");
    return 0;
  }
  const std::string again = platform::SwitchStateText(*state);
  Require(again.find('\0') == std::string::npos, "the record's text holds no NUL");
  for (const char c : again) Require(static_cast<unsigned char>(c) >= 0x20, "the record's text is one line");
  const std::optional<platform::SwitchState> reread = platform::ParseSwitchState(again, &why);
  Require(reread.has_value(), "the text written reads again");
  Require(reread->places.size() == state->places.size(), "the places come back");
  for (std::size_t i = 0; i < state->places.size(); ++i) {
    Require(reread->places[i].place == state->places[i].place, "each place's name comes back");
    Require(reread->places[i].captured == state->places[i].captured, "the captured keys come back exactly");
    Require(reread->places[i].applied == state->places[i].applied, "what was applied comes back exactly");
  }
  return 0;
}
