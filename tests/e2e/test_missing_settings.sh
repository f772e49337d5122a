#!/usr/bin/env bash
# A missing settings file: the user is told in a warning box (the warning icon, one OK button),
# with the program's name as its title and the message naming the path twice, as a screen reader
# reads it too; Ctrl+C copies the box whole; after OK the program ends and no dialog was shown.
source "$(dirname "$0")/lib.sh"
TARSEL=$(realpath "${1:?usage: $0 /path/to/tarsel}")
e2e_setup "$@"
command -v xclip >/dev/null || e2e_fail "xclip is missing (bash scripts/setup installs it)"
e2e_start_accessibility

dir=$(e2e_install_test_page "$TARSEL" none)
e2e_start_tarsel "$dir/tarsel"
pid=$E2E_TARSEL_PID

# The box is titled after the program file, "tarsel".
box=$(e2e_wait_window tarsel)
e2e_log "message box is window $box"
e2e_wait_for "the box to take the keyboard" e2e_alert_has_keyboard "$pid"
e2e_no_window Tarsel || e2e_fail "the dialog is on screen while the box tells of the missing settings file"

# The warning icon: the orange of its triangle.
import -window "$box" "${E2E_DIR}/box.png"
orange=$(convert "${E2E_DIR}/box.png" -fx 'r>0.75 && g>0.3 && g<0.8 && b<0.35 ? 1 : 0' -format '%[fx:round(mean*w*h)]' info:)
((orange > 100)) || e2e_fail "the box shows no warning icon (${orange} orange pixels)"

# Its text, as a screen reader reads it.
message="The INI file, $dir/Tarsel.ini, was not found.

Please check to make sure $dir/Tarsel.ini exists, or the correct INI was specified in the command line argument /INI=\"...\"."
e2e_wait_for "the box's text through AT-SPI" e2e_alert_is "$pid" "tarsel
$message
OK"

# Ctrl+C copies the whole box, as users of message boxes expect.
expected="---------------------------
tarsel
---------------------------
$message
---------------------------
OK
---------------------------"
copied() { [ "$(xclip -o -selection clipboard 2>/dev/null)" = "$expected" ]; }
e2e_key ctrl+c
e2e_wait_for "the box's text on the clipboard" copied

# OK, by the Return key: the program ends, having shown no dialog (a dialog would keep it running).
e2e_key Return
e2e_wait_exit "$pid"
e2e_no_window Tarsel || e2e_fail "a dialog is on screen after the box"
if grep -v 'trace:' "$E2E_TARSEL_LOG" | grep -q .; then
  e2e_fail "unexpected output on standard error: $(grep -v 'trace:' "$E2E_TARSEL_LOG")"
fi

echo "PASS: missing settings file"
