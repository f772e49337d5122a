#!/usr/bin/env bash
# A local proxy auto-configuration file named by the settings file steers the browser (the
# browser itself ignores file: PAC addresses); one that cannot be read sends nothing direct.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/browser_common.sh"
browser_setup "$@"
proxy_start
direct_server_start

# The script sends one host direct and everything else to the proxy; no server or switch is set.
cat >"$E2E_DIR/local proxy.pac" <<EOC
function FindProxyForURL(url, host) {
  if (host == "10.9.9.9") return "DIRECT";
  return "PROXY 127.0.0.1:$PROXY_PORT";
}
EOC
pac_url="file://${E2E_DIR}/local%20proxy.pac"
install=$(browser_install "$TARSEL" "" "" "$pac_url" 0 FALSE)
browser_run "$install" "$HOME_PAGE"
click_button "$START_COLOUR" Start
e2e_wait_for "the home page's request at the proxy" proxy_saw "GET $HOME_PAGE "
registry_expect "$REGISTRY" AutoConfigURL "\"AutoConfigURL\"=\"$pac_url\""
browser_find
wmctrl -i -c "$BROWSER_WINDOW"
e2e_wait_exit "$TARSEL_PID"
expect_restored_and_gone

# A script that cannot be used (a file that is not there, a directory, an empty file): the
# browser starts, every request fails, none goes direct.
mkdir "$E2E_DIR/folder.pac"
: >"$E2E_DIR/empty.pac"
browser_title_has() { [[ "$(e2e_window_name "$BROWSER_WINDOW")" == *"$1"* ]]; }
for bad in "missing.pac:cannot be opened" "folder.pac:is a directory" "empty.pac:is empty"; do
  name=${bad%%:*}
  e2e_log "a PAC file that ${bad#*:}"
  install=$(browser_install "$TARSEL" "" "" "file://${E2E_DIR}/${name}" 0 FALSE)
  browser_run "$install" "http://$DIRECT_HOST/unusable-$name"
  click_button "$START_COLOUR" Start
  e2e_wait_for "the line about the unusable script" \
    grep -q "^tarsel: the proxy auto-configuration file ${E2E_DIR}/${name} ${bad#*:}" "$TARSEL_LOG"
  browser_find
  # The browser's error page, titled with the host, shows that it tried and failed.
  e2e_wait_for "the browser's error page" browser_title_has "10.9.9.9"
  wmctrl -i -c "$BROWSER_WINDOW"
  e2e_wait_exit "$TARSEL_PID"
  expect_restored_and_gone
  log_has_request "$DIRECT_LOG" "unusable-$name" && e2e_fail "with an unusable script ($name) the request went direct"
  proxy_saw "unusable-$name" && e2e_fail "with an unusable script ($name) the request reached the proxy"
done
echo "PASS"
