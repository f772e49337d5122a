#!/usr/bin/env bash
# The settings file's bypass list reaches the browser as it stands: a host that a wildcard
# matches and a name without a dot ("<local>") go direct, another host goes through the proxy.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/browser_common.sh"
browser_setup "$@"
proxy_start
# The home page, served directly, asks for two more addresses: one for each other case.
cat >"$E2E_DIR/direct-page.html" <<'EOC'
<!DOCTYPE html><html><head><title>direct</title></head><body>
<img src="http://tarselhost/local.png"><img src="http://tarsel-other.test/proxied.png">
</body></html>
EOC
direct_server_start "$E2E_DIR/direct-page.html"

install=$(browser_install "$TARSEL" "127.0.0.1:$PROXY_PORT" "<local>;10.9.*" "" 1 FALSE)
browser_run "$install" "http://$DIRECT_HOST/bypassed"
click_button "$START_COLOUR" Start

# A wildcard entry: straight to the server.
e2e_wait_for "the direct server to see the home page" log_has_request "$DIRECT_LOG" "GET /bypassed "
# A host that no entry matches: through the proxy.
e2e_wait_for "the proxy to see the page's other host" proxy_saw "GET http://tarsel-other.test/proxied.png "
browser_find
wmctrl -i -c "$BROWSER_WINDOW"
e2e_wait_exit "$TARSEL_PID"
expect_restored_and_gone

proxy_saw "bypassed" && e2e_fail "the bypassed host went through the proxy"
# "<local>": a name without a dot goes direct (and, with no name service here, fails).
proxy_saw "tarselhost" && e2e_fail "a name without a dot went through the proxy"
log_has_request "$DIRECT_LOG" "proxied.png" && e2e_fail "the other host went direct"
echo "PASS"
