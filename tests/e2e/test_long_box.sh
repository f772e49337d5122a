#!/usr/bin/env bash
# A box with a very long text still fits the screen: a settings file naming a missing page by a
# path of some two thousand characters without a space gives the "missing page" box at start,
# whose text quotes the path twice. The box lies within the screen, no wider than a dialog's
# usual line; its text scrolls inside it; its OK button is on screen (a real click on it answers
# the box) and a screen reader still reads the whole text.
source "$(dirname "$0")/lib.sh"
TARSEL=$(realpath "${1:?usage: $0 /path/to/tarsel}")
e2e_setup "$@"
e2e_start_accessibility

page="/srv/tarsel/$(printf 'x%.0s' {1..2000}).html"
dir=$(e2e_install_test_page "$TARSEL" "[General]
DialogHTMLFile=$page
")
e2e_start_tarsel "$dir/tarsel"
pid=$E2E_TARSEL_PID

box=$(e2e_wait_window tarsel)
e2e_log "message box is window $box"
e2e_wait_for "the box to take the keyboard" e2e_alert_has_keyboard "$pid"

# The whole text, as a screen reader reads it, however little of it the box shows at once.
message="The HTML file, $page, was not found.

Please check to make sure $page exists."
e2e_wait_for "the box's whole text through AT-SPI" e2e_alert_is "$pid" "tarsel
$message
OK"

# The box, frame included, within the screen (the window manager keeps no panel on it), and no
# wider than three quarters of it: a dialog's line, not the path's length.
read -r _ _ screen_w screen_h <<<"$(e2e_geometry "$(xwininfo -root | awk '/Window id:/{print $4}')")"
read -r x y w h <<<"$(e2e_outer_geometry "$box")"
e2e_log "box at ${w}x${h}+${x}+${y} on a screen of ${screen_w}x${screen_h}"
((x >= 0 && y >= 0 && x + w <= screen_w && y + h <= screen_h)) ||
  e2e_fail "the box (${w}x${h}+${x}+${y}) does not fit the screen (${screen_w}x${screen_h})"
((w * 4 <= screen_w * 3)) || e2e_fail "the box is ${w} pixels wide, more than a dialog's line"
# Too tall to show whole, the text scrolls: the box takes the screen's height less its margins,
# not the text's.
((h * 2 > screen_h)) || e2e_fail "a text of 4,000 characters shows in a box only ${h} pixels high"

# The OK button, where a screen reader finds it: showing, and inside the box and the screen.
e2e_wait_value button "the box's OK button through AT-SPI" e2e_atspi alert-buttons "$pid"
e2e_log "buttons: $button"
IFS=$'\t' read -r name place shown <<<"$button"
read -r bx by bw bh <<<"$place"
[ "$name" = OK ] && [ "$shown" = showing ] || e2e_fail "the box's button reads as '$button'"
((bw > 0 && bh > 0 && bx >= x && by >= y && bx + bw <= x + w && by + bh <= y + h)) ||
  e2e_fail "the OK button (${bw}x${bh}+${bx}+${by}) lies outside the box (${w}x${h}+${x}+${y})"

# A real click in the middle of that button answers the box: the program ends, having shown no
# dialog.
e2e_click $((bx + bw / 2)) $((by + bh / 2))
e2e_wait_exit "$pid"
e2e_no_window Tarsel || e2e_fail "a dialog is on screen after the box"

echo "PASS: a box with a very long text fits the screen"
