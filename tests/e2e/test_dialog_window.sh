#!/usr/bin/env bash
# The control dialog as the user sees it: an empty settings file gives a window above the others,
# of its template's size, captioned "Tarsel" whatever the page's title, showing the page file;
# DialogWidth and DialogHeight set its outer size exactly; AlwaysOnTop FALSE leaves it among
# the other windows; DialogTitle sets the caption.
source "$(dirname "$0")/lib.sh"
TARSEL=$(realpath "${1:?usage: $0 /path/to/tarsel}")
e2e_setup "$@"

PAGE_COLOUR='#00aa78'

# --- An empty settings file ----------------------------------------------------------------------
dir=$(e2e_install_test_page "$TARSEL")
e2e_start_tarsel "$dir/tarsel"
pid=$E2E_TARSEL_PID
win=$(e2e_wait_window Tarsel)
e2e_log "control dialog is window $win"
e2e_wait_for "the dialog to be kept above other windows" e2e_has_state "$win" _NET_WM_STATE_ABOVE
read -r cx cy cw ch <<<"$(e2e_wait_colour_box "$PAGE_COLOUR" 'the page file to fill the client area')"
e2e_log "page shown at ${cx},${cy} size ${cw}x${ch}"
e2e_wait_for "the dialog's trace line" test -n "$(e2e_base_units Tarsel)"
read -r bx by <<<"$(e2e_base_units Tarsel)"
want_w=$(e2e_dlu 287 "$bx" 4)
want_h=$(e2e_dlu 118 "$by" 8)
[ "$cw" = "$want_w" ] && [ "$ch" = "$want_h" ] ||
  e2e_fail "client area ${cw}x${ch}, want the template's 287x118 dialog units = ${want_w}x${want_h} (base units $bx $by)"
read -r fx fy fw fh <<<"$(e2e_outer_geometry "$win")"
((cx >= fx && cy > fy && cx + cw <= fx + fw && cy + ch <= fy + fh)) ||
  e2e_fail "the page ${cx},${cy} ${cw}x${ch} is not inside the frame ${fx},${fy} ${fw}x${fh}"
[ "$(e2e_window_name "$win")" = Tarsel ] || e2e_fail "caption '$(e2e_window_name "$win")', want 'Tarsel'"
kill -TERM "$pid"
e2e_wait_exit "$pid"

# --- DialogWidth 600 and DialogHeight 400, a caption of its own -----------------------------------
dir=$(e2e_install_test_page "$TARSEL" $'[General]\r\nDialogWidth=600\r\nDialogHeight=400\r\nDialogTitle=Proxy Desk\r\n')
e2e_start_tarsel "$dir/tarsel"
pid=$E2E_TARSEL_PID
win=$(e2e_wait_window 'Proxy Desk')
e2e_wait_colour_box "$PAGE_COLOUR" 'the page file' >/dev/null
outer_is() { [ "$(e2e_outer_geometry "$win" | cut -d' ' -f3-)" = "$1 $2" ]; }
e2e_wait_for "an outer frame of 600x400 (now $(e2e_outer_geometry "$win"))" outer_is 600 400
e2e_has_state "$win" _NET_WM_STATE_ABOVE || e2e_fail "the resized dialog is no longer above other windows"
kill -TERM "$pid"
e2e_wait_exit "$pid"

# --- AlwaysOnTop FALSE -------------------------------------------------------------------------
dir=$(e2e_install_test_page "$TARSEL" $'[General]\nAlwaysOnTop=FALSE\n')
e2e_start_tarsel "$dir/tarsel"
pid=$E2E_TARSEL_PID
win=$(e2e_wait_window Tarsel)
e2e_wait_colour_box "$PAGE_COLOUR" 'the page file' >/dev/null
if e2e_has_state "$win" _NET_WM_STATE_ABOVE; then e2e_fail "AlwaysOnTop=FALSE, yet the dialog is kept above"; fi
kill -TERM "$pid"
e2e_wait_exit "$pid"

echo "PASS: dialog window"
