// The program's crash recovery, kept for whichever part of the platform runs it.
#include "platform/api.h"
#include "platform/backend.h"
#include "platform/crash_recovery.h"

namespace {
// Constant-initialised: the program may register from its static initialisation.
platform::CrashRecoveryRoutine g_routine = nullptr;
}  // namespace

void SetCrashRecoveryRoutine(CrashRecoveryOutcome (*routine)()) { g_routine = routine; }

BOOL ArmCrashRecovery() { return platform::CurrentBackend().ArmCrashRecovery() ? TRUE : FALSE; }

void DisarmCrashRecovery() { platform::CurrentBackend().DisarmCrashRecovery(); }

namespace platform {
CrashRecoveryRoutine RegisteredCrashRecovery() { return g_routine; }
}  // namespace platform
