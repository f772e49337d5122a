#!/usr/bin/env bash
# A start page saved in a Windows code page (a byte that is not UTF-8, kept in the registry file
# as the registry editor exports such a text, hex(1):) opens in the started browser as a browser
# sends such an address, the byte percent-encoded: in Chromium and in Firefox the home page's
# request reaches the proxy as GET http://.../caf%E9. The user's values, the start page's bytes
# among them, are in the file again when Tarsel ends.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/browser_common.sh"
browser_setup "$@"
proxy_start

# The bytes of a text as a hex list, its closing NUL included (printf %b reads \xHH).
hex_list() { printf '%b\0' "$1" | od -An -tx1 -v | tr -s ' \n' '  ' | sed 's/^ //; s/ $//; s/ /,/g'; }

# The shared writer, with the start page given as bytes written as hex(1): rather than in quotes.
eval "registry_write_quoted() $(declare -f registry_write | sed 1d)"
registry_write() {
  registry_write_quoted "$1" ""
  sed -i "s/^\"Start Page\"=\"\"\$/\"Start Page\"=hex(1):$(hex_list "$2")/" "$1"
}

# The start page's value line as a file holds it, a continued hex list joined into one line.
start_page_value() {
  awk '/^\[/ {inside = ($0 == "[HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer\\Main]"); next} inside' "$1" |
    sed -e ':a' -e '/\\$/N; s/\\\n *//; ta' | grep -F '"Start Page"='
}

# run_start_page BROWSER_RUN PATH: Start with the home page http://tarsel-home.test/PATH (bytes
# as printf %b writes them), the home page's request at the proxy percent-encoded, then the
# user closes the browser's window and everything of the user's is back.
run_start_page() {
  local run=$1 bytes="http://tarsel-home.test/$2" sent="http://tarsel-home.test/$3" install
  install=$(browser_install "$TARSEL" "127.0.0.1:$PROXY_PORT" "" "" 1 FALSE)
  "$run" "$install" "$bytes"
  grep -q '^"Start Page"=hex(1):' "$REGISTRY" || e2e_fail "the start page was not written as hex(1): $(grep -F 'Start Page' "$REGISTRY")"
  click_button "$START_COLOUR" Start
  e2e_wait_for "the home page's request at the proxy as $sent" proxy_saw "GET $sent "
  browser_find
  wmctrl -i -c "$BROWSER_WINDOW"
  e2e_wait_exit "$TARSEL_PID"
  expect_restored_and_gone
  [ "$(start_page_value "$REGISTRY")" = "$(start_page_value "$REGISTRY.user")" ] ||
    e2e_fail "the start page changed: $(start_page_value "$REGISTRY")"
  # The start page is no fault of the user's: nothing to complain about.
  grep -q "^tarsel: " <(grep -v "trace:" "$TARSEL_LOG") && e2e_fail "unexpected complaints: $(grep -v trace: "$TARSEL_LOG")"
  return 0
}

e2e_log "Chromium"
run_start_page browser_run 'chromium/caf\xE9' chromium/caf%E9

e2e_log "Firefox"
source "$(dirname "$0")/firefox_common.sh"
browser_require
unset TARSEL_BROWSER  # browser_run names the browser under test again: Firefox now
run_start_page firefox_run 'firefox/caf\xE9' firefox/caf%E9
expect_profile_proxy_unchanged
echo "PASS"
