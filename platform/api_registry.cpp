// The registry functions of the operating-system surface, forwarded to the installed backend's
// registry of the current user.
#include "platform/api.h"
#include "platform/backend.h"

namespace {

// Calls check the pointers they cannot do without, turn C strings into std::string and pass the
// work to the backend's Registry, whose status returns to the caller unchanged. Some parameters,
// such as options, cls and security, are accepted and ignored, while RegQueryInfoKeyA refuses a
// request for anything but the two counts. After a failure, GetRegistryFailureText fetches the
// registry's own account of it.
constexpr DWORD kCreatedNewKey = 1;
constexpr DWORD kOpenedExistingKey = 2;

platform::Registry& UserRegistry() { return platform::CurrentBackend().UserRegistry(); }

// Building a std::string from a null pointer is undefined, so null becomes the empty name; a null
// and an empty value name therefore reach the registry alike.
std::string Text(LPCSTR text) { return text ? std::string(text) : std::string(); }

}  // namespace

LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  return UserRegistry().OpenKey(key, Text(subKey), access, false, result);
}

LSTATUS RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR cls, DWORD options, REGSAM access,
                        void* security, PHKEY result, LPDWORD disposition) {
  // Unlike in RegOpenKeyExA, subKey goes on without passing through Text, so null has to stop
  // here.
  if (!result || !subKey) return ERROR_INVALID_PARAMETER;
  if (disposition) {
    // Only a caller who asks is told whether the key was new; it costs one more open.
    LSTATUS status = UserRegistry().OpenKey(key, subKey, access, false, result);
    // Only a missing key leads on to creation. Any other failure returns at once and leaves
    // *disposition unwritten.
    if (status != ERROR_FILE_NOT_FOUND) {
      if (status == ERROR_SUCCESS) *disposition = kOpenedExistingKey;
      return status;
    }
    status = UserRegistry().OpenKey(key, subKey, access, true, result);
    if (status == ERROR_SUCCESS) *disposition = kCreatedNewKey;
    return status;
  }
  return UserRegistry().OpenKey(key, subKey, access, true, result);
}

LSTATUS RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size) {
  if (reserved) return ERROR_INVALID_PARAMETER;
  return UserRegistry().QueryValue(key, Text(valueName), type, data, size);
}

LSTATUS RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD size) {
  return UserRegistry().SetValue(key, Text(valueName), type, data, size);
}

LSTATUS RegDeleteValueA(HKEY key, LPCSTR valueName) { return UserRegistry().DeleteValue(key, Text(valueName)); }

LSTATUS RegDeleteKeyA(HKEY key, LPCSTR subKey) {
  if (!subKey) return ERROR_INVALID_PARAMETER;
  return UserRegistry().DeleteKey(key, subKey);
}

LSTATUS RegQueryInfoKeyA(HKEY key, LPSTR cls, LPDWORD classLength, LPDWORD reserved, LPDWORD subKeys,
                         LPDWORD maxSubKeyLength, LPDWORD maxClassLength, LPDWORD values, LPDWORD maxValueNameLength,
                         LPDWORD maxValueLength, LPDWORD securityDescriptor, void* lastWriteTime) {
  // Asking for any of these fails the whole call, so a caller never takes an output that was left
  // unfilled for an answer.
  if (cls || classLength || reserved || maxSubKeyLength || maxClassLength || maxValueNameLength || maxValueLength ||
      securityDescriptor || lastWriteTime) {
    return ERROR_INVALID_PARAMETER;
  }
  // The counts land in locals first: the caller's variables change only on success, and either
  // pointer may be null.
  DWORD subKeyCount = 0, valueCount = 0;
  const LSTATUS status = UserRegistry().QueryKeyCounts(key, &subKeyCount, &valueCount);
  if (status != ERROR_SUCCESS) return status;
  if (subKeys) *subKeys = subKeyCount;
  if (values) *values = valueCount;
  return ERROR_SUCCESS;
}

LSTATUS RegFlushKey(HKEY key) { return UserRegistry().FlushKey(key); }

LSTATUS RegCloseKey(HKEY key) { return UserRegistry().CloseKey(key); }

std::string GetRegistryFailureText() { return UserRegistry().LastFailure(); }
