// CIniFile: typed reads of the settings file, with its TRUE/FALSE conventions: "TRUE" gives the
// caller's default, "FALSE" an empty text, 0 or false, and a missing key, section or file
// reads like "TRUE".
#pragma once

#include "framework/cstring.h"

class CIniFile {
 public:
  CIniFile() = default;

  CString GetPath() const { return m_strPath; }
  void SetPath(const CString& path) { m_strPath = path; }

  CString GetString(LPCSTR section, LPCSTR key, LPCSTR defaultValue) const;
  int GetInt(LPCSTR section, LPCSTR key, int defaultValue) const;
  bool GetBool(LPCSTR section, LPCSTR key) const;

 private:
  CString m_strPath;
};
