#!/usr/bin/env bash
# The values kept in the registry file, as a user would meet it: Start, then Tarsel and its
# guardian both killed (nothing puts the values back), the user mends ProxyOverride by hand in
# the file, and starts Tarsel again: before its dialog shows, the other three values are the
# user's again, the hand-made ProxyOverride stays, one line names it, and the record is gone.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/browser_common.sh"
browser_setup "$@"
proxy_start
export TARSEL_PROXY_BACKING=file

install=$(browser_install "$TARSEL" "127.0.0.1:$PROXY_PORT" "" "" 1 FALSE)
browser_run "$install" "$HOME_PAGE"
click_button "$START_COLOUR" Start
switched() { registry_value "$REGISTRY" ProxyServer | grep -qF "127.0.0.1:$PROXY_PORT"; }
e2e_wait_for "the switched values" switched
saved_record_present || e2e_fail "no record of the switch while the values are switched"

# The guardian first, so that nothing is left to put the values back; then Tarsel and its browser.
e2e_wait_for "the guardian" has_guardian
kill -KILL $(guardian_pids)
kill -KILL "$TARSEL_PID"
wait "$TARSEL_PID" 2>/dev/null || true
e2e_wait_for "the guardian's end" no_guardian
for pid in $(browser_pids "$PROFILE"); do kill -KILL "$pid" 2>/dev/null || true; done
e2e_wait_for "the browser's end" no_browser_process "$PROFILE"
switched || e2e_fail "the values came back although nothing was left to put them back"

# The user's own hand in the file meanwhile.
BY_HAND='"ProxyOverride"="*.mended-by-hand.example"'
sed -i "s|^\"ProxyOverride\"=.*|${BY_HAND//|/\\|}|" "$REGISTRY"
registry_expect "$REGISTRY" ProxyOverride "$BY_HAND"

# The next start, on the same file.
user="$REGISTRY.user"
next="${E2E_DIR}/registry-$((E2E_RUNS + 1)).reg"
cp "$REGISTRY" "$next"
REGISTRY=$next
e2e_start_tarsel "$install/tarsel"
e2e_wait_for "the page in the dialog" grep -q "document complete file:" "$E2E_TARSEL_LOG"

registry_expect "$REGISTRY" ProxyOverride "$BY_HAND"
for name in ProxyServer AutoConfigURL ProxyEnable; do
  registry_expect "$REGISTRY" "$name" "$(registry_value "$user" "$name")"
done
saved_record_gone || e2e_fail "the record stays after the values came back"
[ "$(grep -c "left as they are now: .*ProxyOverride" "$E2E_TARSEL_LOG")" = 1 ] ||
  e2e_fail "no one line names ProxyOverride as left as the user changed it: $(cat "$E2E_TARSEL_LOG")"
kill -TERM "$E2E_TARSEL_PID"
e2e_wait_exit "$E2E_TARSEL_PID"
echo "PASS"
