#!/usr/bin/env bash
# Start opens the real browser with the settings file's proxy and sends it to the home page
# through that proxy; closing the browser's window ends Tarsel, and the user's own proxy values
# are back in the registry store, byte for byte, with no browser process left.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/browser_common.sh"
browser_setup "$@"
proxy_start

browser_start_through_proxy TRUE
# While the browser runs, the store holds the settings file's four values.
registry_expect "$REGISTRY" ProxyServer "\"ProxyServer\"=\"127.0.0.1:$PROXY_PORT\""
registry_expect "$REGISTRY" ProxyOverride '"ProxyOverride"=""'
registry_expect "$REGISTRY" AutoConfigURL '"AutoConfigURL"=""'
registry_expect "$REGISTRY" ProxyEnable '"ProxyEnable"=dword:00000001'
e2e_running "$TARSEL_PID" || e2e_fail "Tarsel ended while the browser runs"

# The user closes the browser's window, as its close box does.
wmctrl -i -c "$BROWSER_WINDOW"
e2e_wait_exit "$TARSEL_PID"
expect_restored_and_gone
grep -q "^tarsel: " <(grep -v "trace:" "$TARSEL_LOG") && e2e_fail "unexpected complaints: $(grep -v trace: "$TARSEL_LOG")"
echo "PASS"
