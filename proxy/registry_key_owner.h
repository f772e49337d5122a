// CRegKeyOwner: holds an open registry key and closes it when it goes out of scope, on every
// way out, an exception included.
#pragma once

#include "platform/api.h"

class CRegKeyOwner {
 public:
  CRegKeyOwner() = default;
  ~CRegKeyOwner() {
    if (m_hKey != nullptr) RegCloseKey(m_hKey);
  }
  CRegKeyOwner(const CRegKeyOwner&) = delete;
  CRegKeyOwner& operator=(const CRegKeyOwner&) = delete;

  // Where an opening call puts the key it opened; the owner must be empty.
  PHKEY Receive() { return &m_hKey; }
  HKEY Get() const { return m_hKey; }

 private:
  HKEY m_hKey = nullptr;
};
