#!/usr/bin/env bash
# On a Wayland session (GNOME's compositor, mutter, headless, with its XWayland) the dialog goes
# through XWayland: an X11 window kept above a window activated after it, of the outer size the
# settings ask for; with AlwaysOnTop FALSE the later window covers it. Without an X display it
# runs as a native Wayland window and says once which settings the compositor decides.
source "$(dirname "$0")/lib.sh"
TARSEL=$(realpath "${1:?usage: $0 /path/to/tarsel}")
e2e_enter_namespace "$@"
for tool in mutter dbus-daemon xdotool xprop xwininfo zenity; do
  command -v "$tool" >/dev/null || e2e_fail "$tool is missing (bash scripts/setup installs it)"
done
E2E_DIR=$(mktemp -d /tmp/tarsel-e2e.XXXXXX)
trap e2e_cleanup EXIT
trap 'exit 130' INT TERM

# --- The session: a bus, mutter with one virtual monitor and its XWayland -------------------------
export HOME="$E2E_DIR/home" XDG_RUNTIME_DIR="$E2E_DIR/runtime"
mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
[ -d /tmp/.X11-unix ] || mkdir -m 1777 /tmp/.X11-unix
unset DISPLAY WAYLAND_DISPLAY GDK_BACKEND
e2e_spawn bus dbus-daemon --session --nofork --print-address=1
e2e_wait_for "the session bus" test -s "$E2E_DIR/bus.stdout"
export DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$E2E_DIR/bus.stdout")
e2e_spawn mutter mutter --wayland --headless --virtual-monitor 1280x1024 --wayland-display=tarsel-wayland
xwayland_display() { sed -n 's/.*Using public X11 display \(:[0-9]*\).*/\1/p' "$E2E_DIR/mutter.stderr" | head -n1; }
e2e_wait_for "mutter's Wayland display" test -S "$XDG_RUNTIME_DIR/tarsel-wayland"
e2e_wait_for "mutter's XWayland display" test -n "$(xwayland_display)"
export WAYLAND_DISPLAY=tarsel-wayland
X_DISPLAY=$(xwayland_display)
X_AUTHORITY=$(ls "$XDG_RUNTIME_DIR"/.mutter-Xwaylandauth.* 2>/dev/null | head -n1)
export XAUTHORITY=$X_AUTHORITY
e2e_wait_for "XWayland ${X_DISPLAY} to answer" env DISPLAY="$X_DISPLAY" xdpyinfo

# stacked_above UPPER LOWER: whether the window manager stacks window UPPER above LOWER.
stacked_above() {
  local list id i=0 pos_a=-1 pos_b=-1
  list=$(DISPLAY=$X_DISPLAY xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*# //; s/,//g') || return 1
  for id in $list; do
    [ $((id)) = $(($1)) ] && pos_a=$i
    [ $((id)) = $(($2)) ] && pos_b=$i
    i=$((i + 1))
  done
  ((pos_a >= 0 && pos_b >= 0 && pos_a > pos_b))
}

# run_with_cover ALWAYS_ON_TOP: Tarsel on the Wayland session with XWayland there, then a
# window of another program activated after it. Leaves TARSEL_WINDOW, COVER_WINDOW, COVER_PID.
run_with_cover() {
  local dir
  dir=$(e2e_install_test_page "$TARSEL" $'[General]\nDialogWidth=420\nDialogHeight=300\nAlwaysOnTop='"$1"$'\n')
  export DISPLAY=$X_DISPLAY
  e2e_start_tarsel "$dir/tarsel"
  TARSEL_WINDOW=$(e2e_wait_window Tarsel)
  e2e_wait_for "the page in the dialog" grep -q "document complete file:" "$E2E_TARSEL_LOG"
  e2e_spawn cover env GDK_BACKEND=x11 zenity --info --title=Cover --text=cover --width=900 --height=700
  COVER_PID=$E2E_LAST_PID
  COVER_WINDOW=$(e2e_wait_window Cover)
  xdotool windowactivate "$COVER_WINDOW" 2>/dev/null || true
  e2e_wait_for "the cover window to be active" e2e_is_active "$COVER_WINDOW"
  unset DISPLAY
}

end_run() {
  kill -TERM "$E2E_TARSEL_PID" "$COVER_PID"
  e2e_wait_exit "$E2E_TARSEL_PID"
}

# --- AlwaysOnTop TRUE: above the later, active window; the outer size as asked --------------------
run_with_cover TRUE
DISPLAY=$X_DISPLAY e2e_has_state "$TARSEL_WINDOW" _NET_WM_STATE_ABOVE ||
  e2e_fail "the dialog's X11 window is not marked above others"
e2e_wait_for "the dialog above the active cover window" stacked_above "$TARSEL_WINDOW" "$COVER_WINDOW"
outer=$(DISPLAY=$X_DISPLAY e2e_outer_geometry "$TARSEL_WINDOW" | cut -d' ' -f3-)
[ "$outer" = "420 300" ] || e2e_fail "the dialog's outer size is $outer, not 420 300"
grep -q "Wayland" "$E2E_TARSEL_LOG" && e2e_fail "a note about Wayland where XWayland serves: $(grep Wayland "$E2E_TARSEL_LOG")"
end_run

# --- AlwaysOnTop FALSE: the later window covers it (the check above can fail) ----------------------
run_with_cover FALSE
e2e_wait_for "the active cover window above the dialog" stacked_above "$COVER_WINDOW" "$TARSEL_WINDOW"
end_run

# --- No X display: a native Wayland window, and one line about what the compositor decides ---------
dir=$(e2e_install_test_page "$TARSEL" "")
e2e_start_tarsel "$dir/tarsel"
e2e_wait_for "the page in the native window" grep -q "document complete file:" "$E2E_TARSEL_LOG"
note="tarsel: a Wayland display without X11 (no XWayland): AlwaysOnTop and the outer size (DialogWidth, DialogHeight) are left to the compositor"
[ "$(grep -cxF "$note" "$E2E_TARSEL_LOG")" = 1 ] || e2e_fail "the note about Wayland is not there once: $(grep -v trace: "$E2E_TARSEL_LOG")"
DISPLAY=$X_DISPLAY e2e_no_window Tarsel || e2e_fail "the dialog went to XWayland without a DISPLAY"
kill -TERM "$E2E_TARSEL_PID"
e2e_wait_exit "$E2E_TARSEL_PID"
echo "PASS"
