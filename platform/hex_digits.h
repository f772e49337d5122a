// Hexadecimal digits, both ways: one table for writing and one reading for every text that
// holds bytes as hex (the registry file, KConfig's escapes, the record of a switch).
#pragma once

namespace platform {

inline constexpr char kHexDigits[] = "0123456789abcdef";

// The digit's value, either letter case; -1 for anything else.
inline int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace platform
