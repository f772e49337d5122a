#!/usr/bin/env bash
# A switch of the desktop's proxy settings (GSettings on a real dconf, over a private session
# bus) is all or nothing. A server the desktop cannot name, or a key the administrator has
# locked, refuses Start with the program's message: no browser starts, nothing goes to the
# user's own proxy, and dconf holds exactly what the user had. The URL form of a server that
# the desktop can name is taken. A desktop that stops answering while the browser runs is told
# at the end: a box, status 1, and the user's settings back at the next start.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/browser_common.sh"
browser_setup "$@"
e2e_start_accessibility
e2e_start_desktop_settings
export TARSEL_PROXY_BACKING=desktop
proxy_start
# The user's own proxy, a real one: a request that reaches it would have bypassed the switch.
USER_PROXY_PORT=3129
tinyproxy_start user-proxy 127.0.0.1 "$USER_PROXY_PORT"
USER_PROXY_LOG="${E2E_DIR}/user-proxy.log"

gsettings set org.gnome.system.proxy mode manual
gsettings set org.gnome.system.proxy.http host 127.0.0.1
gsettings set org.gnome.system.proxy.http port "$USER_PROXY_PORT"
gsettings set org.gnome.system.proxy.https host 127.0.0.1
gsettings set org.gnome.system.proxy.https port "$USER_PROXY_PORT"

take_users_dump() { e2e_desktop_proxy_dump >"$E2E_DIR/user.dump"; }
expect_users_dump() {
  e2e_desktop_proxy_dump >"$E2E_DIR/now.dump"
  cmp -s "$E2E_DIR/user.dump" "$E2E_DIR/now.dump" ||
    e2e_fail "$1: dconf holds $(tr '\n' ' ' <"$E2E_DIR/now.dump"), not the user's $(tr '\n' ' ' <"$E2E_DIR/user.dump")"
}
take_users_dump
grep -q "$USER_PROXY_PORT" "$E2E_DIR/user.dump" || e2e_fail "the user's settings did not reach dconf"

# refused_start SERVER WHY: Start with this ProxyServer is refused with the program's message,
# and the line on standard error says WHY; the dialog ends with everything as the user had it.
refused_start() {
  local install
  e2e_log "--- Start with ProxyServer=$1: refused"
  install=$(browser_install "$TARSEL" "$1" "" "" 1 TRUE)
  browser_run "$install" "$HOME_PAGE"
  click_button "$START_COLOUR" Start
  expect_message_box "Tarsel could not switch your proxy settings: *$2*does not start the browser."
  e2e_wait_for "the click's answer" grep -q "click on 'ButtonStart' -> false" "$TARSEL_LOG"
  grep -qF -- "$2" "$TARSEL_LOG" || e2e_fail "no line says why ($2): $(grep -v trace: "$TARSEL_LOG")"
  no_browser_process "$PROFILE" || e2e_fail "a browser started after a refused switch"
  expect_users_dump "after the refused Start"
  click_button "$CANCEL_COLOUR" Cancel
  e2e_wait_exit "$TARSEL_PID"
  expect_users_dump "after Tarsel ended"
  expect_restored_and_gone
  saved_record_present && e2e_fail "a record of the refused switch stays in the store"
  log_has_request "$USER_PROXY_LOG" tarsel-home.test && e2e_fail "the home page went to the user's own proxy"
  return 0
}

refused_start "gopher=127.0.0.1:$PROXY_PORT" '"gopher" is not http, https, ftp or socks'
refused_start "127.0.0.1:0" "is not a number from 1 to 65535"
refused_start "https://127.0.0.1:$PROXY_PORT" "https:// server"

# --- The URL form the browser's own option takes: switched, and back at the end ---------------
e2e_log "--- Start with ProxyServer=http://127.0.0.1:$PROXY_PORT"
install=$(browser_install "$TARSEL" "http://127.0.0.1:$PROXY_PORT" "" "" 1 TRUE)
browser_run "$install" "$HOME_PAGE"
click_button "$START_COLOUR" Start
e2e_wait_for "the home page's request at the proxy" proxy_saw "GET $HOME_PAGE "
browser_find
e2e_desktop_proxy_is http/port "$PROXY_PORT" || e2e_fail "the desktop's http port is $(dconf read /system/proxy/http/port)"
wmctrl -i -c "$BROWSER_WINDOW"
e2e_wait_exit "$TARSEL_PID"
expect_restored_and_gone
expect_users_dump "after the browser was closed"

# --- An administrator's lock on the mode: the switch cannot be whole, so it does not start ----
# A system database of the test's own, named by the dconf profile: mode locked to 'none'.
mkdir -p "$E2E_DIR/site.d/locks"
printf "[system/proxy]\nmode='none'\n" >"$E2E_DIR/site.d/00-proxy"
printf '/system/proxy/mode\n' >"$E2E_DIR/site.d/locks/00-proxy"
dconf compile "$E2E_DIR/site" "$E2E_DIR/site.d" || e2e_fail "dconf compile failed"
printf 'user-db:user\nfile-db:%s\n' "$E2E_DIR/site" >"$E2E_DIR/dconf.profile"
export DCONF_PROFILE="$E2E_DIR/dconf.profile"
[ "$(gsettings writable org.gnome.system.proxy mode)" = false ] || e2e_fail "the lock does not hold"
take_users_dump
refused_start "127.0.0.1:$PROXY_PORT" "is locked by the administrator"
unset DCONF_PROFILE
take_users_dump

# --- dconf stops answering while the browser runs: the put-back is not taken for done --------
# The dconf service this test's bus started (it carries the bus's address).
our_dconf_service() {
  local dir
  for dir in /proc/[0-9]*; do
    [ "$(readlink "$dir/exe" 2>/dev/null)" = /usr/libexec/dconf-service ] || continue
    tr '\0' '\n' <"$dir/environ" 2>/dev/null | grep -qxF "DBUS_STARTER_ADDRESS=$DBUS_SESSION_BUS_ADDRESS" &&
      echo "${dir#/proc/}"
  done
  return 0
}
browser_start_through_proxy TRUE
e2e_desktop_proxy_is http/port "$PROXY_PORT" || e2e_fail "Start did not switch the desktop"
DCONF_SERVICE=$(our_dconf_service)
[ -n "$DCONF_SERVICE" ] || e2e_fail "no dconf service of this test's bus"
kill -STOP $DCONF_SERVICE
wmctrl -i -c "$BROWSER_WINDOW"
expect_message_box "Your own proxy settings could not be put back: *the next time it starts."
e2e_wait_exit "$TARSEL_PID" 1
grep -q "does not answer on the session bus" "$TARSEL_LOG" || e2e_fail "no line says that dconf did not answer"
# The guardian, too, finds the desktop silent: it says so and leaves the record.
e2e_wait_for "the guardian to end" no_guardian
grep -q "tarsel-guardian.*cannot be written back now" "$TARSEL_LOG" || e2e_fail "the guardian did not say it failed"
[ "$(guardian_restores)" = 0 ] || e2e_fail "the guardian said the settings were back"
saved_record_present || e2e_fail "the record of the user's settings is gone"
kill -CONT $DCONF_SERVICE
expect_users_dump_not() { ! cmp -s "$E2E_DIR/user.dump" <(e2e_desktop_proxy_dump); }
expect_users_dump_not || e2e_fail "the user's settings came back while dconf was stopped"
# Meanwhile the user sets an http port of their own; the rest is still Tarsel's.
gsettings set org.gnome.system.proxy.http port 4242
# The next start puts the rest back before its dialog shows, and leaves the user's new port.
cp "$REGISTRY" "${E2E_DIR}/registry-$((E2E_RUNS + 1)).reg"
e2e_start_tarsel "$TARSEL_PROGRAM"
e2e_wait_window Tarsel >/dev/null
sed "/^\[http\]/,/^\[/ s/^port=$USER_PROXY_PORT\$/port=4242/" "$E2E_DIR/user.dump" >"$E2E_DIR/expected.dump"
e2e_desktop_proxy_dump >"$E2E_DIR/now.dump"
cmp -s "$E2E_DIR/expected.dump" "$E2E_DIR/now.dump" ||
  e2e_fail "dconf holds $(tr '\n' ' ' <"$E2E_DIR/now.dump"), not $(tr '\n' ' ' <"$E2E_DIR/expected.dump")"
grep -q "left as they are now: GNOME's proxy settings: http/port" "$E2E_TARSEL_LOG" ||
  e2e_fail "no line says the user's own port was left: $(cat "$E2E_TARSEL_LOG")"
kill -TERM "$E2E_TARSEL_PID"
e2e_wait_exit "$E2E_TARSEL_PID"
echo "PASS"
