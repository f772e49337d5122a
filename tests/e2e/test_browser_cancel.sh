#!/usr/bin/env bash
# Cancel while the started browser runs: the browser closes, Tarsel ends, and the user's own
# proxy values are back, with no browser process left.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/browser_common.sh"
browser_setup "$@"
proxy_start

browser_start_through_proxy FALSE
registry_expect "$REGISTRY" ProxyEnable '"ProxyEnable"=dword:00000001'

# The dialog stays above the browser's window, so its Cancel button can be clicked.
click_button "$CANCEL_COLOUR" Cancel
e2e_wait_exit "$TARSEL_PID"
expect_restored_and_gone
echo "PASS"
