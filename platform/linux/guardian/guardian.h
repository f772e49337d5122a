// The guardian: Tarsel's one companion process, the tarsel program itself started in a session
// of its own. Tied to Tarsel by a socket that only Tarsel holds the other end of, it
//  - while armed, puts the user's proxy values back the moment Tarsel ends without having said
//    that they are back (killed, crashed), through the same recovery as a start of Tarsel;
//  - holds copies of the started browser's pipe ends, so that the browser keeps running after
//    Tarsel whatever ends Tarsel, and then keeps it (closes it with its last window).
// It waits in poll, holds nothing but those descriptors, and ignores the terminal's signals.
#pragma once

#include <functional>

#include "platform/api.h"

namespace platform::linux_desktop {

// The guardian's whole life over its descriptors (guardian_words.h): the link to Tarsel and
// Tarsel's pidfd. Returns when Tarsel and any browser it held have gone; the exit status.
int RunGuardian(int link, int owner, const std::function<CrashRecoveryOutcome()>& recover);

// The recovery the program registered (api.h), run over the installed backend, as the guardian
// process does it.
CrashRecoveryOutcome RecoverThroughProgram();

// The tarsel program started as a guardian: the desktop backend without a display, then
// RunGuardian.
int RunGuardianProcess(int argc, char** argv);

}  // namespace platform::linux_desktop
