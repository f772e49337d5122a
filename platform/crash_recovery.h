// The routine the program registered with SetCrashRecoveryRoutine (api.h), for a backend that
// runs it on the program's behalf after the program has gone.
#pragma once

#include "platform/api.h"

namespace platform {

// nullptr when the program registered none.
using CrashRecoveryRoutine = CrashRecoveryOutcome (*)();
CrashRecoveryRoutine RegisteredCrashRecovery();

}  // namespace platform
