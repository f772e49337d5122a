// Process and file functions of api.h, over the installed backend.
#include <algorithm>
#include <cstring>

#include "platform/api.h"
#include "platform/backend.h"

DWORD GetModuleFileNameA(HMODULE, LPSTR buffer, DWORD size) {
  if (buffer == nullptr || size == 0) return 0;
  const std::string path = platform::CurrentBackend().ModuleFileName();
  // Like the platform: cut to the buffer, always terminated.
  const DWORD copied = static_cast<DWORD>(std::min<std::size_t>(path.size(), size - 1));
  std::memcpy(buffer, path.data(), copied);
  buffer[copied] = '\0';
  return copied;
}

BOOL PathFileExistsA(LPCSTR path) {
  if (path == nullptr || *path == '\0') return FALSE;
  return platform::CurrentBackend().PathExists(path) ? TRUE : FALSE;
}

std::vector<std::string> GetProcessArguments() { return platform::CurrentBackend().Arguments(); }
