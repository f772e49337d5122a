// CIniFile's readers. Each reads the file afresh through the profile reader, once per call, so
// an edit of the file takes effect at the next read.
#include "settings/ini_file.h"

#include <cstdint>
#include <cstdio>
#include <limits>

#include "platform/api.h"

namespace {

constexpr DWORD kStringBufferSize = 2048;
constexpr DWORD kNumberBufferSize = 256;
constexpr DWORD kDefaultTextSize = 64;

bool IsAsciiUpper(char c) { return c >= 'A' && c <= 'Z'; }
char AsciiLower(char c) { return IsAsciiUpper(c) ? static_cast<char>(c + ('a' - 'A')) : c; }

// The whole text against a word, ASCII letters without regard to case.
bool EqualsNoCase(const char* text, const char* word) {
  for (; *text != '\0' && *word != '\0'; ++text, ++word) {
    if (AsciiLower(*text) != AsciiLower(*word)) return false;
  }
  return *text == '\0' && *word == '\0';
}

bool IsWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Leading white space, one optional sign, then decimal digits up to the first other
// character; no digits give 0. A number beyond the 32-bit range gives the nearest limit.
int ToNumber(const char* text) {
  while (IsWhiteSpace(*text)) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') {
    negative = *text == '-';
    ++text;
  }
  constexpr std::int64_t kLimit = static_cast<std::int64_t>(std::numeric_limits<int>::max()) + 1;
  std::int64_t magnitude = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    magnitude = magnitude * 10 + (*text - '0');
    if (magnitude > kLimit) magnitude = kLimit;  // stays beyond every limit, never overflows
  }
  const std::int64_t value = negative ? -magnitude : magnitude;
  if (value > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (value < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(value);
}

}  // namespace

CString CIniFile::GetString(LPCSTR section, LPCSTR key, LPCSTR defaultValue) const {
  char buffer[kStringBufferSize] = {};
  GetPrivateProfileStringA(section, key, "TRUE", buffer, kStringBufferSize, m_strPath);
  if (EqualsNoCase(buffer, "TRUE")) return CString(defaultValue);
  if (EqualsNoCase(buffer, "FALSE")) return CString();
  return CString(buffer);
}

int CIniFile::GetInt(LPCSTR section, LPCSTR key, int defaultValue) const {
  char defaultText[kDefaultTextSize] = {};
  std::snprintf(defaultText, sizeof defaultText, "%d", defaultValue);
  char buffer[kNumberBufferSize] = {};
  GetPrivateProfileStringA(section, key, defaultText, buffer, kNumberBufferSize, m_strPath);
  if (buffer[0] == '\0') return defaultValue;
  if (EqualsNoCase(buffer, "TRUE")) return defaultValue;
  if (EqualsNoCase(buffer, "FALSE")) return 0;
  return ToNumber(buffer);
}

bool CIniFile::GetBool(LPCSTR section, LPCSTR key) const {
  char buffer[kNumberBufferSize] = {};
  GetPrivateProfileStringA(section, key, "TRUE", buffer, kNumberBufferSize, m_strPath);
  return EqualsNoCase(buffer, "TRUE");
}
