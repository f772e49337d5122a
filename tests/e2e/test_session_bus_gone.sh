#!/usr/bin/env bash
# The session bus goes while Tarsel's browser runs, with GNOME's settings (dconf) switched to the
# settings file's proxy: Tarsel says so in a box owned by its dialog, keeps running and keeps its
# record of the user's settings. Ended, it cannot put them back (a box, status 1), nor can its
# guardian (one line saying why); the record stays. The next start, on a new bus over the same
# dconf database, puts the user's settings back and drops the record.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/browser_common.sh"
browser_setup "$@"
e2e_start_desktop_settings
# The accessibility bus is launched through the session bus, as on a desktop, and goes with it: a
# screen reader then hears nothing more, so the box is found in the window list (a window named
# after the program, transient for the dialog) and its words in Tarsel's line on standard error.
e2e_start_accessibility
export TARSEL_PROXY_BACKING=desktop XDG_CURRENT_DESKTOP=GNOME
proxy_start

# The user's own desktop proxy: manual, through a proxy that does not exist.
gsettings set org.gnome.system.proxy mode manual
gsettings set org.gnome.system.proxy ignore-hosts "['localhost', '*.home']"
gsettings set org.gnome.system.proxy.http host unreachable.invalid
gsettings set org.gnome.system.proxy.http port 9
e2e_desktop_proxy_dump >"$E2E_DIR/user.dump"
grep -q "unreachable.invalid" "$E2E_DIR/user.dump" || e2e_fail "the user's settings did not reach dconf"

# A key under Tarsel's own (whatever its name): what Tarsel keeps to put the user's settings back.
record_in() { grep -qF '[HKEY_CURRENT_USER\Software\Tarsel\' "$1"; }
# The visible box (a window named after the program) that is transient for the window OWNER.
box_over() {
  local id
  for id in $(xdotool search --onlyvisible --name '^tarsel$' 2>/dev/null); do
    [ "$(e2e_window_name "$id")" = tarsel ] || continue
    xprop -id "$id" WM_TRANSIENT_FOR | grep -q "window id # $(printf '0x%x' "$1")\$" && echo "$id" && return 0
  done
  return 1
}
box_or_end() { box_over "$DIALOG" || e2e_not_running "$TARSEL_PID"; }
window_gone() { ! xwininfo -id "$1" >/dev/null 2>&1; }
# Answers the box BOX with Return and waits for it to go.
close_box() {
  xdotool windowactivate --sync "$1"
  e2e_key Return
  e2e_wait_for "the box to close" window_gone "$1"
}

browser_start_through_proxy FALSE
DIALOG=$(e2e_wait_window Tarsel)
e2e_desktop_proxy_is http/host "'127.0.0.1'" || e2e_fail "the desktop's http host is $(dconf read /system/proxy/http/host)"
record_in "$REGISTRY" || e2e_fail "no record of the user's settings while they are switched"
guardian=$(guardian_pids)
[ -n "$guardian" ] || e2e_fail "no guardian runs beside Tarsel"

# --- The bus goes: a box over the dialog, and Tarsel and its guardian carry on -----------------
kill -TERM "$E2E_SESSION_BUS_PID"
e2e_wait_for "a box over the dialog, or Tarsel's end" box_or_end
e2e_running "$TARSEL_PID" || e2e_fail "Tarsel ended when the session bus went"
box=$(box_over "$DIALOG")
e2e_find_window Tarsel >/dev/null || e2e_fail "the dialog went with the session bus"
kill -0 $guardian 2>/dev/null || e2e_fail "the guardian ended when the session bus went"
grep -q "^tarsel: the session bus has gone: the user's proxy settings stay switched until the next start" "$TARSEL_LOG" ||
  e2e_fail "Tarsel did not say that the session bus has gone"
record_in "$REGISTRY" || e2e_fail "the record went with the session bus"

# --- Tarsel ended: the put-back fails as any does, the guardian says why, the record stays ----
# Chromium ends itself when its own bus connection closes (a fatal error of its D-Bus client);
# then the dialog ends once the box is answered, else Cancel ends it.
close_box "$box"
if e2e_running "$BROWSER_PID"; then
  click_button "$CANCEL_COLOUR" Cancel
else
  e2e_log "the browser ended by itself when the session bus went"
fi
e2e_wait_value box "the box that says the user's settings are not back" e2e_find_window tarsel
close_box "$box"
e2e_wait_exit "$TARSEL_PID" 1
e2e_wait_for "the guardian's line on the recovery" \
  grep -q "tarsel-guardian.*the session bus has gone, so they cannot be written back now; they stay saved" "$TARSEL_LOG"
record_in "$REGISTRY" || e2e_fail "the record went although the user's settings are not back"
e2e_wait_for "every browser process to end" no_browser_process "$PROFILE"
e2e_wait_for "the guardian to end" no_guardian

# --- A new bus over the same dconf database: the next start puts the user's settings back -----
e2e_start_bus_daemon
e2e_desktop_proxy_is http/host "'127.0.0.1'" || e2e_fail "the new bus does not read the switched settings"
cp "$REGISTRY" "${E2E_DIR}/registry-$((E2E_RUNS + 1)).reg"
e2e_start_tarsel "$TARSEL_PROGRAM"
e2e_wait_window Tarsel >/dev/null
e2e_desktop_proxy_dump | cmp -s "$E2E_DIR/user.dump" - ||
  e2e_fail "dconf holds $(e2e_desktop_proxy_dump | tr '\n' ' '), not the user's $(tr '\n' ' ' <"$E2E_DIR/user.dump")"
! record_in "$E2E_REGISTRY" || e2e_fail "the record is still kept after the user's settings came back"
kill -TERM "$E2E_TARSEL_PID"
e2e_wait_exit "$E2E_TARSEL_PID"
echo "PASS"
