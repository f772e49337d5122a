#include "platform/paths.h"

#include <cstring>

#include "platform/api.h"
#include "platform/backend.h"

namespace {

bool IsPosixMachine() { return platform::CurrentBackend().PathStyleOfMachine() == platform::PathStyle::Posix; }

}  // namespace

namespace platform {

std::string ProgramDirectory() {
  char buffer[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, buffer, MAX_PATH);
  // A path that fills the buffer may come without its NUL.
  const std::string path(buffer, strnlen(buffer, MAX_PATH));

  // Step whole characters, so that the second byte of a double-byte character is never taken
  // for a separator.
  const char separator = IsPosixMachine() ? '/' : '\\';
  const char* last = nullptr;
  for (const char* p = path.c_str(); *p != '\0'; p = CharNextA(p)) {
    if (*p == separator) last = p;
  }
  if (last == nullptr) return {};
  return std::string(path.c_str(), last + 1);
}

bool IsFullPath(const std::string& path) {
  if (path.find(':') != std::string::npos) return true;
  return IsPosixMachine() && !path.empty() && path.front() == '/';
}

}  // namespace platform

BOOL IsFileSystemCaseSensitive() { return IsPosixMachine() ? TRUE : FALSE; }
