#!/usr/bin/env bash
# Each way a user or the session ends the dialog (the close box, Alt+F4, SIGTERM as a session's
# end sends it) ends the program promptly with status 0 through the dialog's normal teardown, and
# a run without Start leaves the user's registry as it found it.
source "$(dirname "$0")/lib.sh"
TARSEL=$(realpath "${1:?usage: $0 /path/to/tarsel}")
e2e_setup "$@"

for way in close-box alt-f4 sigterm sighup sigint; do
  e2e_log "ending the dialog by ${way}"
  dir=$(e2e_install_test_page "$TARSEL")
  e2e_start_dialog "$dir"
  pid=$E2E_TARSEL_PID
  win=$E2E_WINDOW
  read -r ox oy <<<"$E2E_PAGE_ORIGIN"
  before=$(e2e_checksum "$E2E_REGISTRY")
  case $way in
    close-box)
      # The rightmost button of the caption.
      read -r fx fy fw _ <<<"$(e2e_outer_geometry "$win")"
      e2e_click $((fx + fw - 27)) $(((fy + oy) / 2 + 2))
      ;;
    alt-f4)
      # The window manager takes Alt+F4 for the window it has made active, and the keyboard
      # must be the dialog's too (the X focus follows the window manager's choice a moment later).
      e2e_wait_for "the dialog to be active" e2e_is_active "$win"
      e2e_wait_for "the dialog to have the keyboard" e2e_has_keyboard "$win"
      e2e_key alt+F4
      # A dialog still open then says whether the close request reached it.
      e2e_wait_for "the program to be asked to close its dialog" \
        grep -q "trace: close request for 'Tarsel'" "$E2E_TARSEL_LOG"
      ;;
    sigterm) kill -TERM "$pid" ;;
    sighup) kill -HUP "$pid" ;;
    sigint) kill -INT "$pid" ;;
  esac
  e2e_wait_exit "$pid"
  [ "$(e2e_checksum "$E2E_REGISTRY")" = "$before" ] || e2e_fail "the run changed the registry file ($way)"
done

echo "PASS: close box, Alt+F4 and the session's end"
