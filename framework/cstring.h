// The framework's string: an 8-bit string in the active code page that can load itself from
// the string table.
#pragma once

#include <string>

#include "platform/types.h"

class CString : public std::string {
 public:
  using std::string::string;
  CString() = default;
  CString(const std::string& s) : std::string(s) {}  // NOLINT(google-explicit-constructor)
  CString(std::string&& s) : std::string(std::move(s)) {}  // NOLINT(google-explicit-constructor)

  // Loads string nID of the resource module; the text stays empty when there is none.
  BOOL LoadString(UINT nID);
  BOOL IsEmpty() const { return empty(); }
  int GetLength() const { return static_cast<int>(size()); }
  operator const char*() const { return c_str(); }  // NOLINT(google-explicit-constructor)
};
