#!/usr/bin/env bash
# With the desktop's proxy settings as the user's own proxy configuration (GSettings on dconf,
# over a private session bus): a click on Start switches the desktop to the settings file's
# proxy, so a program that follows the desktop (and not Tarsel's options) goes through it;
# closing the browser puts the user's own settings back byte for byte; and a Tarsel killed
# after the switch together with its guardian leaves them switched until the next start, which
# puts them back before its dialog shows.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/browser_common.sh"
browser_setup "$@"
WITNESS="$(dirname "$TARSEL")/tarsel_proxy_witness"
[ -x "$WITNESS" ] || e2e_fail "the witness $WITNESS is not built"
e2e_start_desktop_settings
export TARSEL_PROXY_BACKING=desktop
# The witness is a GLib program of a GNOME desktop: it follows the desktop's proxy settings.
export XDG_CURRENT_DESKTOP=GNOME
proxy_start

# The user's own desktop proxy: manual, through a proxy that does not exist, with
# authentication, a socks port kept without a server; other keys never set.
gsettings set org.gnome.system.proxy mode manual
gsettings set org.gnome.system.proxy use-same-proxy false
gsettings set org.gnome.system.proxy ignore-hosts "['localhost', '*.home']"
gsettings set org.gnome.system.proxy.http host unreachable.invalid
gsettings set org.gnome.system.proxy.http port 9
gsettings set org.gnome.system.proxy.http use-authentication true
gsettings set org.gnome.system.proxy.http authentication-user me
gsettings set org.gnome.system.proxy.http authentication-password secret
gsettings set org.gnome.system.proxy.socks port 1080
e2e_desktop_proxy_dump >"$E2E_DIR/user.dump"
grep -q "unreachable.invalid" "$E2E_DIR/user.dump" || e2e_fail "the user's settings did not reach dconf"

WITNESS_URL=http://tarsel-witness.test/
# witness_uses TEXT: whether the witness's first proxy for its URL holds TEXT.
witness_uses() { "$WITNESS" "$WITNESS_URL" 2>>"$E2E_DIR/witness.stderr" | head -n1 | grep -qF -- "$1"; }
e2e_wait_for "the witness to follow the user's own proxy" witness_uses "unreachable.invalid:9"

expect_users_dump() {
  e2e_desktop_proxy_dump >"$E2E_DIR/now.dump"
  cmp -s "$E2E_DIR/user.dump" "$E2E_DIR/now.dump" ||
    e2e_fail "$1: dconf holds $(tr '\n' ' ' <"$E2E_DIR/now.dump"), not the user's $(tr '\n' ' ' <"$E2E_DIR/user.dump")"
}

# --- A run to its end: the switch, seen by the desktop, and the user's settings back ---------
browser_start_through_proxy TRUE
e2e_desktop_proxy_is mode "'manual'" || e2e_fail "the desktop's mode is $(dconf read /system/proxy/mode)"
e2e_desktop_proxy_is http/host "'127.0.0.1'" || e2e_fail "the desktop's http host is $(dconf read /system/proxy/http/host)"
e2e_desktop_proxy_is http/port 3128 || e2e_fail "the desktop's http port is $(dconf read /system/proxy/http/port)"
e2e_desktop_proxy_is https/host "'127.0.0.1'" || e2e_fail "the desktop's https host is $(dconf read /system/proxy/https/host)"
e2e_desktop_proxy_is ignore-hosts "@as []" || e2e_fail "the desktop's bypass list is $(dconf read /system/proxy/ignore-hosts)"
e2e_desktop_proxy_is http/use-authentication false || e2e_fail "the user's credentials would go to Tarsel's proxy"
e2e_log "while the browser runs, dconf holds: $(e2e_desktop_proxy_dump | tr '\n' ' ')"
witness_uses "http://127.0.0.1:$PROXY_PORT" || e2e_fail "the witness does not follow the switched desktop"
e2e_wait_for "the witness's request at the proxy" proxy_saw "tarsel-witness.test"

wmctrl -i -c "$BROWSER_WINDOW"
e2e_wait_exit "$TARSEL_PID"
expect_restored_and_gone
expect_users_dump "after the browser was closed"
witness_uses "unreachable.invalid:9" || e2e_fail "the witness does not follow the user's settings again"
grep -v "trace:" "$TARSEL_LOG" | grep "^tarsel: " && e2e_fail "unexpected complaints in the run above"

# --- Killed after the switch, guardian first: the next start puts the settings back first ---
browser_start_through_proxy TRUE
e2e_desktop_proxy_is http/host "'127.0.0.1'" || e2e_fail "the second Start did not switch the desktop"
for pid in $(guardian_pids); do kill -KILL "$pid"; done
kill -KILL "$TARSEL_PID"
wait "$TARSEL_PID" 2>/dev/null || true
e2e_desktop_proxy_is http/host "'127.0.0.1'" || e2e_fail "the switched settings did not outlive a killed Tarsel"
kill -TERM "$BROWSER_PID" 2>/dev/null || true
e2e_wait_for "every browser process to end" no_browser_process "$PROFILE"
e2e_desktop_proxy_is http/host "'127.0.0.1'" || e2e_fail "the switched settings went with the browser"

# The next start with the same store.
cp "$REGISTRY" "${E2E_DIR}/registry-$((E2E_RUNS + 1)).reg"
e2e_start_tarsel "$(browser_install "$TARSEL" "127.0.0.1:$PROXY_PORT" "" "" 1 TRUE)/tarsel"
e2e_wait_window Tarsel >/dev/null
expect_users_dump "when the next start's dialog showed"
kill -TERM "$E2E_TARSEL_PID"
e2e_wait_exit "$E2E_TARSEL_PID"
expect_users_dump "after the next start ended"
echo "PASS"
