#!/usr/bin/env bash
# Real clicks on the page: the page's elements are routed by the id of the element under the
# pointer, exactly. A click on ButtonOK leaves the dialog open and its default action goes
# ahead (the page hears the click once); a click inside ButtonCancel on a child element, or on
# an element whose id differs in letter case, does nothing; a click on ButtonCancel ends the
# dialog. The page's scripts see nothing of the dialog's.
source "$(dirname "$0")/lib.sh"
TARSEL=$(realpath "${1:?usage: $0 /path/to/tarsel}")
e2e_setup "$@"

dir=$(e2e_install_test_page "$TARSEL")
e2e_start_dialog "$dir"
pid=$E2E_TARSEL_PID
win=$E2E_WINDOW
read -r ox oy <<<"$E2E_PAGE_ORIGIN"
page_loaded() { grep -q "trace: document complete file://$dir/Tarsel.html" "$E2E_TARSEL_LOG"; }
e2e_wait_for "the page's document to complete" page_loaded
e2e_log "page origin ${ox},${oy}"

# Element positions are those of pages/Tarsel.html, from the client area's origin.
e2e_wait_pixel $((ox + 160)) $((oy + 90)) '#00ff00' "the page's check that it sees nothing of the dialog"

e2e_click $((ox + 180)) $((oy + 40))  # CancelInner, inside ButtonCancel
e2e_click $((ox + 260)) $((oy + 40))  # "buttoncancel"
e2e_click $((ox + 30)) $((oy + 30))   # ButtonOK itself
# Clicks are handled in order: once ButtonOK's default action shows, the two before it are done.
e2e_wait_pixel $((ox + 40)) $((oy + 90)) '#ff0000' "ButtonOK's link to be followed"
e2e_screen_pixel_is $((ox + 100)) $((oy + 90)) '#0000ff' ||
  e2e_fail "the page's own listener did not hear ButtonOK's click exactly once"
e2e_running "$pid" || e2e_fail "the dialog ended on a click that must do nothing"
e2e_find_window Tarsel >/dev/null || e2e_fail "the dialog's window is gone"

e2e_click $((ox + 130)) $((oy + 30))  # ButtonCancel itself
e2e_wait_exit "$pid"

echo "PASS: page clicks"
