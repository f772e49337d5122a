// The code-page helpers of api.h: the active ANSI code page, its lead bytes, stepping one
// character on, and lower-casing in place. Lower-casing never changes a text's length in bytes,
// so positions found in the lower-case text hold in the original too.
#include "platform/api.h"
#include "platform/backend.h"

namespace {

bool IsAsciiUpper(unsigned char c) { return c >= 'A' && c <= 'Z'; }

bool IsContinuation(unsigned char c) { return c >= 0x80 && c <= 0xBF; }

// Length of the UTF-8 sequence at p, or 1 when the bytes there are no whole sequence (a stray
// byte is stepped over on its own).
std::size_t Utf8SequenceLength(const unsigned char* p) {
  std::size_t length = 1;
  if (p[0] >= 0xC2 && p[0] <= 0xDF) {
    length = 2;
  } else if (p[0] >= 0xE0 && p[0] <= 0xEF) {
    length = 3;
  } else if (p[0] >= 0xF0 && p[0] <= 0xF4) {
    length = 4;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (!IsContinuation(p[i])) return 1;  // also stops at the terminating NUL
  }
  return length;
}

// The lower-case form of an upper-case letter whose lower-case form has the same UTF-8
// length: Latin-1 Supplement, Latin Extended-A, Greek and Cyrillic. Anything else maps to
// itself.
char32_t LowerOfTwoByteLetter(char32_t c) {
  if (c >= 0x00C0 && c <= 0x00DE && c != 0x00D7) return c + 0x20;
  if (c >= 0x0100 && c <= 0x017F) {
    if (c == 0x0130 || c == 0x0131 || c == 0x0138 || c == 0x0149 || c == 0x017F) return c;  // no pair of equal length
    if (c == 0x0178) return 0x00FF;
    const bool evenUpper = (c <= 0x0137) || (c >= 0x014A && c <= 0x0177);
    return ((c % 2 == 0) == evenUpper) ? c + 1 : c;
  }
  if (c == 0x0386) return 0x03AC;
  if (c >= 0x0388 && c <= 0x038A) return c + 0x25;
  if (c == 0x038C) return 0x03CC;
  if (c == 0x038E || c == 0x038F) return c + 0x3F;
  if (c >= 0x0391 && c <= 0x03AB && c != 0x03A2) return c + 0x20;
  if (c >= 0x0400 && c <= 0x040F) return c + 0x50;
  if (c >= 0x0410 && c <= 0x042F) return c + 0x20;
  if (c == 0x04C0) return 0x04CF;
  const bool evenUpperCyrillic = (c >= 0x0460 && c <= 0x0481) || (c >= 0x048A && c <= 0x04BF) ||
                                 (c >= 0x04D0 && c <= 0x052F);
  if (evenUpperCyrillic) return (c % 2 == 0) ? c + 1 : c;
  if (c >= 0x04C1 && c <= 0x04CE) return (c % 2 == 1) ? c + 1 : c;
  return c;
}

void LowerUtf8(unsigned char* p) {
  while (*p) {
    const std::size_t length = Utf8SequenceLength(p);
    if (length == 1) {
      if (IsAsciiUpper(*p)) *p = static_cast<unsigned char>(*p + ('a' - 'A'));
    } else if (length == 2) {
      const char32_t c = (static_cast<char32_t>(p[0] & 0x1F) << 6) | (p[1] & 0x3F);
      const char32_t lower = LowerOfTwoByteLetter(c);
      p[0] = static_cast<unsigned char>(0xC0 | (lower >> 6));
      p[1] = static_cast<unsigned char>(0x80 | (lower & 0x3F));
    }
    p += length;
  }
}

bool IsLeadByteOf(UINT codePage, BYTE c) {
  switch (codePage) {
    case CP_SHIFT_JIS:
      return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
    case 936:  // Simplified Chinese
    case 949:  // Korean
    case 950:  // Traditional Chinese
      return c >= 0x81 && c <= 0xFE;
    default:
      return false;
  }
}

}  // namespace

UINT GetACP() { return platform::CurrentBackend().AnsiCodePage(); }

BOOL IsDBCSLeadByte(BYTE c) { return IsLeadByteOf(GetACP(), c) ? TRUE : FALSE; }

LPSTR CharNextA(LPCSTR p) {
  if (p == nullptr) return nullptr;
  auto* bytes = reinterpret_cast<const unsigned char*>(p);
  if (*bytes == 0) return const_cast<LPSTR>(p);
  const UINT codePage = GetACP();
  std::size_t step = 1;
  if (codePage == CP_UTF8) {
    step = Utf8SequenceLength(bytes);
  } else if (IsLeadByteOf(codePage, bytes[0]) && bytes[1] != 0) {
    step = 2;  // a lead byte right before the end stands alone
  }
  return const_cast<LPSTR>(p + step);
}

LPSTR CharLowerA(LPSTR text) {
  if (text == nullptr) return nullptr;
  auto* p = reinterpret_cast<unsigned char*>(text);
  const UINT codePage = GetACP();
  if (codePage == CP_UTF8) {
    LowerUtf8(p);
    return text;
  }
  // Double-byte code pages: only single-byte ASCII letters change; a second byte is never
  // touched, whatever its code.
  while (*p) {
    if (IsLeadByteOf(codePage, *p) && p[1] != 0) {
      p += 2;
      continue;
    }
    if (IsAsciiUpper(*p)) *p = static_cast<unsigned char>(*p + ('a' - 'A'));
    ++p;
  }
  return text;
}

int lstrlenA(LPCSTR text) {
  if (text == nullptr) return 0;
  int length = 0;
  while (text[length] != '\0') ++length;
  return length;
}
