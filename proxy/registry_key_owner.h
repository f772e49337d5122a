// CRegKeyOwner: holds an open registry key and closes it when it goes out of scope, on every
// way out, an exception included.
#pragma once

#include <utility>

#include "platform/api.h"

class CRegKeyOwner {
 public:
  CRegKeyOwner() = default;
  ~CRegKeyOwner() { Close(); }
  CRegKeyOwner(const CRegKeyOwner&) = delete;
  CRegKeyOwner& operator=(const CRegKeyOwner&) = delete;

  // Where an opening call puts the key it opened; the owner must be empty.
  PHKEY Receive() { return &m_hKey; }
  HKEY Get() const { return m_hKey; }

  // Closes the key now, for a caller that needs the result: where the registry keeps its
  // changes until the last key is closed, this is where they are written.
  LSTATUS Close() {
    HKEY hKey = std::exchange(m_hKey, nullptr);
    return hKey != nullptr ? RegCloseKey(hKey) : ERROR_SUCCESS;
  }

 private:
  HKEY m_hKey = nullptr;
};
