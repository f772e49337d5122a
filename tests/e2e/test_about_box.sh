#!/usr/bin/env bash
# The system menu behind the icon at the left of the caption (and behind a right click on the
# caption) offers "About Tarsel..." with A as its access key; the About box it opens is modal,
# closes by its OK button and by Enter, and the dialog stays; Escape then ends the dialog. The menu's
# Minimize entry minimises the dialog.
source "$(dirname "$0")/lib.sh"
TARSEL=$(realpath "${1:?usage: $0 /path/to/tarsel}")
e2e_setup "$@"

dir=$(e2e_install_test_page "$TARSEL")
e2e_start_dialog "$dir"
pid=$E2E_TARSEL_PID
win=$E2E_WINDOW
read -r ox oy <<<"$E2E_PAGE_ORIGIN"
read -r fx fy fw fh <<<"$(e2e_outer_geometry "$win")"
caption_y=$(((fy + oy) / 2 + 2))
e2e_wait_for "the dialog to have the focus" e2e_is_active "$win"

menus_open() { [ "$(e2e_count_class tarsel)" -ge 2 ]; }
about_closed() { e2e_no_window 'About Tarsel'; }
# The About box's trace line once it is where the window manager put it.
about_placed() {
  local line frame
  line=$(e2e_trace_window 'About Tarsel')
  frame=$(e2e_outer_geometry "$about")
  read -r x y w h <<<"$frame"
  [[ "$line" == *" frame ${w}x${h}+${x}+${y} "* ]]
}

# --- The icon at the left of the caption, "About Tarsel..." by its access key, OK -------------------
e2e_click $((ox + 16)) "$caption_y"
e2e_wait_for "the system menu" menus_open
e2e_key a
about=$(e2e_wait_window 'About Tarsel')
e2e_wait_for "the About box's place" about_placed
read -r ax ay _ _ <<<"$(e2e_client_area 'About Tarsel')"
read -r bx by <<<"$(e2e_base_units 'About Tarsel')"
# While the box is open the dialog takes no input: its close box does nothing.
e2e_click $((fx + fw - 27)) "$caption_y"
e2e_find_window 'About Tarsel' >/dev/null || e2e_fail "the About box closed on a click on the dialog's close box"
# OK: template position 178,7, size 50x16 dialog units; click its middle.
e2e_click $((ax + $(e2e_dlu 203 "$bx" 4))) $((ay + $(e2e_dlu 15 "$by" 8)))
e2e_wait_for "the About box to close on OK" about_closed
e2e_running "$pid" || e2e_fail "the dialog ended with the About box"

# --- A right click on the caption, the entry again, Enter -------------------------------------------
e2e_wait_for "the dialog to have the focus again" e2e_is_active "$win"
e2e_click $((fx + fw / 2)) "$caption_y" 3
e2e_wait_for "the system menu" menus_open
e2e_key a
about=$(e2e_wait_window 'About Tarsel')
e2e_wait_for "the About box to have the focus" e2e_is_active "$about"
e2e_key Return
e2e_wait_for "the About box to close on Enter" about_closed
e2e_running "$pid" || e2e_fail "the dialog ended with the About box"
e2e_find_window Tarsel >/dev/null || e2e_fail "the dialog's window is gone"

# --- Escape ends the dialog -----------------------------------------------------------------------
e2e_wait_for "the dialog to have the focus again" e2e_is_active "$win"
e2e_key Escape
e2e_wait_exit "$pid"

# --- Minimize, from the same menu ----------------------------------------------------------------
e2e_start_tarsel "$dir/tarsel"
pid=$E2E_TARSEL_PID
win=$(e2e_wait_window Tarsel)
read -r ox oy _ _ <<<"$(e2e_wait_colour_box '#00aa78' 'the page file')"
read -r fx fy fw fh <<<"$(e2e_outer_geometry "$win")"
e2e_wait_for "the dialog to have the focus" e2e_is_active "$win"
e2e_click $((ox + 16)) $(((fy + oy) / 2 + 2))
e2e_wait_for "the system menu" menus_open
e2e_key n
e2e_wait_for "the dialog to be minimised" e2e_has_state "$win" _NET_WM_STATE_HIDDEN
e2e_running "$pid" || e2e_fail "the dialog ended on Minimize"
kill -TERM "$pid"
e2e_wait_exit "$pid"

echo "PASS: About box and system menu"
