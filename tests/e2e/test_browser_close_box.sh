#!/usr/bin/env bash
# The dialog's close box while the started browser runs: Tarsel ends and puts the user's own
# proxy values back, and the browser goes on running and browsing (through the proxy it was
# started with). When the user later closes the browser's window, the browser ends too, and
# nothing of Tarsel is left behind.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/browser_common.sh"
browser_setup "$@"
proxy_start

browser_start_through_proxy FALSE
E2E_PIDS+=("$BROWSER_PID")  # ended by the cleanup should the test fail with it running

# An upgrade removes the program's file while it runs: the guardian keeps the browser all the same.
program=$(readlink "/proc/$TARSEL_PID/exe")
[[ "$program" == "$E2E_DIR"/* ]] || e2e_fail "the program runs from $program, not from the test's installation"
rm -f "$program"

# The user closes the dialog with its close box, as the window manager sends it.
wmctrl -i -c "$(e2e_find_window Tarsel)"
e2e_wait_exit "$TARSEL_PID"
[ "$(registry_settings "$REGISTRY")" = "$(registry_settings "$REGISTRY.user")" ] ||
  e2e_fail "the user's own values were not put back: $(registry_settings "$REGISTRY" | tr '\n' ' ')"

# This test's guardian (its program file is gone, so it is found by its name and by the
# test's registry file in its environment).
this_guardian_pids() {
  local pid
  for pid in $(pgrep -x tarsel-guardian); do
    tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "TARSEL_REGISTRY_FILE=$REGISTRY" && echo "$pid"
  done
  return 0
}
has_this_guardian() { [ -n "$(this_guardian_pids)" ]; }
no_this_guardian() { ! has_this_guardian; }
e2e_wait_for "the guardian that holds the browser's pipe" has_this_guardian
for pid in $(this_guardian_pids); do E2E_PIDS+=("$pid"); done

# The browser outlives Tarsel and still browses: a page the user opens reaches the proxy.
AFTER_PAGE="http://tarsel-after.test/"
e2e_running "$BROWSER_PID" || e2e_fail "the browser ended with Tarsel"
browser_visit "$BROWSER_WINDOW" "$AFTER_PAGE" "the request the user made after Tarsel ended"
e2e_running "$BROWSER_PID" || e2e_fail "the browser ended after Tarsel"

# Its last window closed, the browser ends, and so does the guardian that kept it.
wmctrl -i -c "$BROWSER_WINDOW"
e2e_wait_for "every browser process to end" no_browser_process "$PROFILE"
e2e_wait_for "the guardian to end" no_this_guardian
echo "PASS"
