#include "platform/quoted_text.h"

namespace platform {

namespace {

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// How many bytes the character that starts at `at` takes: its lead byte's length, cut short at
// the first byte that does not continue it; one for a byte that starts no character.
std::size_t CharacterLength(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  const std::size_t wanted = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 1;
  std::size_t length = 1;
  while (length < wanted && at + length < text.size() && IsContinuation(static_cast<unsigned char>(text[at + length])))
    ++length;
  return length;
}

}  // namespace

std::string QuotedForUser(std::string_view text) {
  std::size_t end = 0;
  std::size_t characters = 0;
  while (end < text.size() && characters < kMaxQuotedCharacters) {
    end += CharacterLength(text, end);
    ++characters;
  }
  std::string quoted = "\"";
  quoted.append(text.substr(0, end));
  if (end < text.size()) quoted += "\xE2\x80\xA6";  // "…"
  return quoted + "\"";
}

}  // namespace platform
