/*
 * Checks UTF-8 one sequence at a time: the lead byte fixes the length, the following bytes fill in
 * the code point, and its range decides. The whole-text check steps by the returned lengths.
 */
#include "platform/utf8.h"

#include <cstdint>

namespace platform {

// The caller keeps at below text.size(), since the lead byte is read unchecked.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return 1;
  std::size_t extra = 0;
  std::uint32_t code = 0;
  if ((lead & 0xE0) == 0xC0) {
    extra = 1;
    code = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2;
    code = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3;
    code = lead & 0x07;
  } else {
    return 0;
  }
  // A three-byte lead with two bytes left gives 2 <= 2, so a cut-off sequence is refused before
  // reading past the end.
  if (text.size() - at <= extra) return 0;
  for (std::size_t k = 1; k <= extra; ++k) {
    const auto next = static_cast<unsigned char>(text[at + k]);
    if ((next & 0xC0) != 0x80) return 0;
    code = (code << 6) | (next & 0x3F);
  }
  // Overlong forms, surrogates and code points beyond Unicode are not UTF-8.
  static constexpr std::uint32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
  // The bytes C0 AF decode to 0x2F, below kMinimum[1], so they give 0.
  if (code < kMinimum[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return extra + 1;
}

bool IsValidUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = Utf8SequenceLength(text, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

}  // namespace platform
