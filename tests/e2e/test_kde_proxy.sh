#!/usr/bin/env bash
# On a KDE session (a private session bus, XDG_CURRENT_DESKTOP=KDE) with the user's own
# kioslaverc: a click on Start switches KDE's proxy settings, and GNOME's beside them, as one
# switch, and tells KDE's programs (the reparse signal on the bus), so that a Chromium started by
# the test with no proxy options, which follows KDE's settings there, goes through the settings
# file's proxy; closing the browser puts kioslaverc back byte for byte, and so does the guardian
# after Tarsel is killed.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/browser_common.sh"
browser_setup "$@"
e2e_start_desktop_settings
command -v dbus-monitor >/dev/null || e2e_fail "dbus-monitor is missing (bash scripts/setup installs it)"
export XDG_CURRENT_DESKTOP=KDE KDE_SESSION_VERSION=5
export TARSEL_PROXY_BACKING=kde,desktop
proxy_start

# The user's own kioslaverc: no proxy in use, a server kept for when it is, other groups,
# comments and a key of another program in the same group.
KIOSLAVERC="$XDG_CONFIG_HOME/kioslaverc"
cat >"$KIOSLAVERC" <<'EOC'
# written by the user's settings page
[Cache Settings]
CacheSize=51200

[Proxy Settings]
NoProxyFor=localhost,.home
ProxyType=0
httpProxy=http://unreachable.invalid 9
SomeOtherKey=kept as it is

[$Version]
update_info=kioslave.upd:change-proxy
EOC
cp "$KIOSLAVERC" "$E2E_DIR/kioslaverc.user"
e2e_desktop_proxy_dump >"$E2E_DIR/user.dump"

dbus-monitor --session "type='signal',interface='org.kde.KIO.Scheduler'" >"$E2E_DIR/monitor.log" 2>&1 &
E2E_PIDS+=("$!")
e2e_wait_for "the bus monitor" grep -q "NameAcquired\|member=NameLost\|signal" "$E2E_DIR/monitor.log"

# witness URL: a Chromium with no proxy options of its own, which follows KDE's settings on a KDE
# session, asks for URL and gives up after a while.
witness() {
  timeout 60 "$BROWSER_BINARY" --headless=new $BROWSER_TEST_ARGS --user-data-dir="$E2E_DIR/witness-profile" \
    --dump-dom "$1" >/dev/null 2>>"$E2E_DIR/witness.stderr" || true
}
kioslaverc_is_users() { cmp -s "$E2E_DIR/kioslaverc.user" "$KIOSLAVERC"; }
dconf_is_users() { e2e_desktop_proxy_dump | cmp -s "$E2E_DIR/user.dump" -; }
both_are_users() { kioslaverc_is_users && dconf_is_users; }
expect_users_settings() {
  kioslaverc_is_users || e2e_fail "$1: kioslaverc holds $(cat "$KIOSLAVERC")"
  dconf_is_users || e2e_fail "$1: dconf holds $(e2e_desktop_proxy_dump)"
}

# --- A run to its end ---------------------------------------------------------------------
browser_start_through_proxy TRUE
grep -qx "ProxyType=1" "$KIOSLAVERC" || e2e_fail "Start did not switch KDE's settings: $(cat "$KIOSLAVERC")"
grep -qx "httpProxy=http://127.0.0.1 $PROXY_PORT" "$KIOSLAVERC" || e2e_fail "KDE's http proxy is not Tarsel's: $(cat "$KIOSLAVERC")"
e2e_desktop_proxy_is http/port "$PROXY_PORT" || e2e_fail "GNOME's settings were not switched beside KDE's"
e2e_wait_for "the reparse signal on the bus" grep -q "member=reparseSlaveConfiguration" "$E2E_DIR/monitor.log"
witness http://tarsel-kde-witness.test/
proxy_saw "tarsel-kde-witness.test" || e2e_fail "the witness did not go through the switched settings"

wmctrl -i -c "$BROWSER_WINDOW"
e2e_wait_exit "$TARSEL_PID"
expect_restored_and_gone
expect_users_settings "after the browser was closed"
witness http://tarsel-kde-witness-after.test/
proxy_saw "tarsel-kde-witness-after.test" && e2e_fail "the witness still went through Tarsel's proxy"
grep -v "trace:" "$TARSEL_LOG" | grep "^tarsel: " | grep -v "Internet Settings proxy values are" &&
  e2e_fail "unexpected complaints in the run above"

# --- Tarsel killed while the browser runs: its guardian puts kioslaverc back ----------------
browser_start_through_proxy TRUE
kioslaverc_is_users && e2e_fail "the second Start did not switch KDE's settings"
kill -KILL "$TARSEL_PID"
# The guardian puts each place back in turn: both are waited for.
e2e_wait_for "kioslaverc and dconf back as the user had them" both_are_users
kill -TERM "$BROWSER_PID" 2>/dev/null || true
e2e_wait_for "every browser process to end" no_browser_process "$PROFILE"
echo "PASS"
