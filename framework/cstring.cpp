// CString's loading from the string table.
#include "framework/cstring.h"

#include <vector>

#include "platform/api.h"

// Grows the buffer until the whole text fits, so no string of the table is ever cut.
BOOL CString::LoadString(UINT nID) {
  std::vector<char> buffer(256);
  for (;;) {
    const int copied = LoadStringA(nullptr, nID, buffer.data(), static_cast<int>(buffer.size()));
    if (copied < static_cast<int>(buffer.size()) - 1) {
      assign(buffer.data(), static_cast<std::size_t>(copied));
      return copied > 0 ? TRUE : FALSE;
    }
    buffer.resize(buffer.size() * 2);
  }
}
