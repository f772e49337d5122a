#!/usr/bin/env bash
# A SOCKS5 server named in the settings file (ProxyServer=socks5://127.0.0.1:PORT), with GNOME's
# and then KDE's proxy settings as the user's own: a click on Start keeps the server SOCKS5 in
# the desktop's place, the started browser speaks SOCKS5 to it and leaves the home page's name
# to it (the name resolves only where the SOCKS server looks it up, so a browser that resolved
# it here, or spoke SOCKS4, never reaches the page), and closing the browser puts the user's
# settings back exactly. Windows' bare socks server, SOCKS4, is refused with the version named.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/browser_common.sh"
browser_setup "$@"
command -v microsocks >/dev/null || e2e_fail "microsocks is missing (bash scripts/setup installs it)"
e2e_start_accessibility
e2e_start_desktop_settings

# The home page: a made-up name served by a web server on an address of the test's namespace.
# Only the SOCKS server knows the name, from a hosts file of its own (bound over /etc/hosts in a
# mount namespace of its own); here it resolves nowhere.
direct_server_start
SOCKS_HOME_NAME=tarsel-socks-home.test
SOCKS_HOME="http://$SOCKS_HOME_NAME:${DIRECT_HOST#*:}/"
SOCKS_PORT=1080
printf '127.0.0.1 localhost\n%s %s\n' "${DIRECT_HOST%:*}" "$SOCKS_HOME_NAME" >"$E2E_DIR/socks.hosts"
# microsocks logs each connection it makes on standard error, with the host as it was asked.
e2e_spawn socks unshare --mount -- sh -c 'mount --bind "$1" /etc/hosts && exec microsocks -i 127.0.0.1 -p "$2"' \
  sh "$E2E_DIR/socks.hosts" "$SOCKS_PORT"
SOCKS_LOG="$E2E_DIR/socks.stderr"
e2e_wait_for "the SOCKS5 server to listen on 127.0.0.1:$SOCKS_PORT" port_open 127.0.0.1 "$SOCKS_PORT"
getent hosts "$SOCKS_HOME_NAME" >/dev/null && e2e_fail "$SOCKS_HOME_NAME resolves outside the SOCKS server"

# How many times the SOCKS server connected to the home page by its name, and the web server
# was asked for it.
socks_home_count() { grep -cF "connected to $SOCKS_HOME_NAME:${DIRECT_HOST#*:}" "$SOCKS_LOG" || true; }
direct_home_count() { grep -F "Request (file descriptor" "$DIRECT_LOG" 2>/dev/null | grep -cF "GET / " || true; }
count_above() { [ "$("$1")" -gt "$2" ]; }

# socks_run CHECK_SWITCHED: Start with the SOCKS5 server; the home page reached through it by
# name; CHECK_SWITCHED run while the browser runs; the browser closed and Tarsel ended.
socks_run() {
  local install socks_before direct_before
  socks_before=$(socks_home_count)
  direct_before=$(direct_home_count)
  install=$(browser_install "$TARSEL" "socks5://127.0.0.1:$SOCKS_PORT" "" "" 1 TRUE)
  browser_run "$install" "$SOCKS_HOME"
  click_button "$START_COLOUR" Start
  e2e_wait_for "the SOCKS5 server to connect to the home page by its name" count_above socks_home_count "$socks_before"
  e2e_wait_for "the home page's request at its web server" count_above direct_home_count "$direct_before"
  browser_find
  browser_processes | grep -F -- "$BROWSER_PID " | grep -qF -- "--proxy-server=socks=socks5://127.0.0.1:$SOCKS_PORT" ||
    e2e_fail "the browser was not told SOCKS5: $(browser_processes | grep -F -- "$BROWSER_PID ")"
  "$1"
  wmctrl -i -c "$BROWSER_WINDOW"
  e2e_wait_exit "$TARSEL_PID"
  expect_restored_and_gone
  grep -v "trace:" "$TARSEL_LOG" | grep "^tarsel: " | grep -v "Internet Settings proxy values are" &&
    e2e_fail "unexpected complaints in the run above"
  return 0
}

# --- GNOME's proxy settings ------------------------------------------------------------------
export TARSEL_PROXY_BACKING=desktop XDG_CURRENT_DESKTOP=GNOME
# The user's own: manual, through a proxy that does not exist, a socks port kept without a server.
gsettings set org.gnome.system.proxy mode manual
gsettings set org.gnome.system.proxy.http host unreachable.invalid
gsettings set org.gnome.system.proxy.http port 9
gsettings set org.gnome.system.proxy.socks port 9050
e2e_desktop_proxy_dump >"$E2E_DIR/user.dump"

gnome_holds_socks5() {
  e2e_desktop_proxy_is mode "'manual'" || e2e_fail "the desktop's mode is $(dconf read /system/proxy/mode)"
  e2e_desktop_proxy_is socks/host "'127.0.0.1'" || e2e_fail "the desktop's socks host is $(dconf read /system/proxy/socks/host)"
  e2e_desktop_proxy_is socks/port "$SOCKS_PORT" || e2e_fail "the desktop's socks port is $(dconf read /system/proxy/socks/port)"
  e2e_desktop_proxy_is http/host "''" || e2e_fail "the desktop's http host is $(dconf read /system/proxy/http/host)"
}
expect_users_dump() {
  e2e_desktop_proxy_dump | cmp -s "$E2E_DIR/user.dump" - || e2e_fail "$1: dconf holds $(e2e_desktop_proxy_dump | tr '\n' ' ')"
}

# Windows' socks server is SOCKS4, which GNOME's place cannot keep: Start is refused, and the box
# says why in the user's words; nothing reaches the SOCKS server.
install=$(browser_install "$TARSEL" "socks=127.0.0.1:$SOCKS_PORT" "" "" 1 TRUE)
browser_run "$install" "$SOCKS_HOME"
click_button "$START_COLOUR" Start
expect_message_box "*GNOME's proxy settings keep only a SOCKS5 server; ProxyServer \"socks=127.0.0.1:$SOCKS_PORT\" asks for SOCKS4*"
no_browser_process "$PROFILE" || e2e_fail "a browser started after a refused switch"
expect_users_dump "after the refused Start"
click_button "$CANCEL_COLOUR" Cancel
e2e_wait_exit "$TARSEL_PID"
expect_restored_and_gone
[ "$(socks_home_count)" = 0 ] || e2e_fail "the SOCKS server was asked for the home page after a refused Start"

socks_run gnome_holds_socks5
expect_users_dump "after the browser was closed"

# --- KDE's proxy settings --------------------------------------------------------------------
export TARSEL_PROXY_BACKING=kde XDG_CURRENT_DESKTOP=KDE KDE_SESSION_VERSION=5
KIOSLAVERC="$XDG_CONFIG_HOME/kioslaverc"
cat >"$KIOSLAVERC" <<'EOC'
# written by the user's settings page
[Proxy Settings]
NoProxyFor=localhost,.home
ProxyType=0
httpProxy=http://unreachable.invalid 9
socksProxy=socks://unreachable.invalid 9050

[$Version]
update_info=kioslave.upd:change-proxy
EOC
cp "$KIOSLAVERC" "$E2E_DIR/kioslaverc.user"

kde_holds_socks5() {
  grep -qx "ProxyType=1" "$KIOSLAVERC" || e2e_fail "Start did not switch KDE's settings: $(cat "$KIOSLAVERC")"
  grep -qx "socksProxy=socks://127.0.0.1 $SOCKS_PORT" "$KIOSLAVERC" ||
    e2e_fail "KDE's socks server is not Tarsel's: $(cat "$KIOSLAVERC")"
}
socks_run kde_holds_socks5
cmp -s "$E2E_DIR/kioslaverc.user" "$KIOSLAVERC" || e2e_fail "after the browser was closed kioslaverc holds $(cat "$KIOSLAVERC")"
expect_users_dump "after KDE's run"
echo "PASS"
