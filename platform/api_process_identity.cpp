// This process's identity and the liveness of others, from the installed backend.
#include "platform/api.h"
#include "platform/backend.h"

// Each getter asks the backend for the whole ProcessIdentity and returns one field of it.
DWORD GetCurrentProcessId() { return platform::CurrentBackend().CurrentProcess().pid; }

std::uint64_t GetCurrentProcessStartTime() { return platform::CurrentBackend().CurrentProcess().startTime; }

std::string GetCurrentBootId() { return platform::CurrentBackend().CurrentProcess().bootId; }

// Pass three values read from one process: they are joined into a single identity, and the
// backend's answer is about exactly that combination.
BOOL IsProcessRunning(DWORD processId, std::uint64_t startTime, const std::string& bootId) {
  return platform::CurrentBackend().IsProcessRunning(platform::ProcessIdentity{processId, startTime, bootId}) ? TRUE
                                                                                                             : FALSE;
}
