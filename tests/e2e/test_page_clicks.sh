#!/usr/bin/env bash
# Real clicks on the page: the page's elements are routed by the id of the element under the
# pointer, exactly. A click on ButtonOK leaves the dialog open and its default action goes
# ahead (the page hears the click once); a click inside ButtonCancel on a child element, or on
# an element whose id differs in letter case, does nothing; a click on ButtonCancel ends the
# dialog. The page's scripts see nothing of the dialog's. A click on an element the dialog does
# not handle reaches the page untouched; a click the page's script makes on ButtonStart is never
# taken for the user's; a page reached by a link is not the dialog's, whatever its elements' ids.
source "$(dirname "$0")/lib.sh"
TARSEL=$(realpath "${1:?usage: $0 /path/to/tarsel}")
e2e_setup "$@"
# A Start taken by mistake must not start a real browser here.
export TARSEL_BROWSER=/nonexistent/browser

dir=$(e2e_install_test_page "$TARSEL")
e2e_start_dialog "$dir"
pid=$E2E_TARSEL_PID
win=$E2E_WINDOW
read -r ox oy <<<"$E2E_PAGE_ORIGIN"
# Whether the page file DOCUMENT of the installation has finished loading COUNT times.
loaded() { [ "$(grep -c "trace: document complete file://$dir/$1" "$E2E_TARSEL_LOG")" -ge "$2" ]; }
e2e_wait_for "the page's document to complete" loaded Tarsel.html 1
e2e_log "page origin ${ox},${oy}"

# Element positions are those of pages/Tarsel.html and pages/Other.html, from the client area's
# origin.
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

# Plain: the page hears the click trusted and not cancelled, then clicks ButtonStart by script.
e2e_click $((ox + 40)) $((oy + 130))
e2e_wait_pixel $((ox + 40)) $((oy + 130)) '#00ff00' "the click on an element the dialog does not handle to reach the page untouched"
# Clicks reach the dialog in order: once a later real click on ButtonOK is heard, the script's
# clicks would have been heard too.
ok_heard_twice() { [ "$(grep -c "trace: click on 'ButtonOK'" "$E2E_TARSEL_LOG")" -ge 2 ]; }
e2e_click $((ox + 30)) $((oy + 30))
e2e_wait_for "the second click on ButtonOK to reach the dialog" ok_heard_twice
! grep -q "trace: click on 'ButtonStart'" "$E2E_TARSEL_LOG" || e2e_fail "the page's scripted click on ButtonStart reached the dialog"

# A page reached by a link: a real click on its ButtonCancel is the page's alone. Going back
# loads the test page again; the click, made before, would have reached the dialog by then.
e2e_click $((ox + 160)) $((oy + 130))  # Elsewhere, a link to Other.html
e2e_wait_for "the linked page" loaded Other.html 1
e2e_click $((ox + 100)) $((oy + 50))   # its ButtonCancel
e2e_wait_pixel $((ox + 100)) $((oy + 50)) '#ffff00' "the linked page's own listener to hear the click"
e2e_click $((ox + 230)) $((oy + 50))   # Back, a link to Tarsel.html
e2e_wait_for "the test page again" loaded Tarsel.html 2
! grep -q "trace: click on 'ButtonCancel'" "$E2E_TARSEL_LOG" || e2e_fail "a click on a linked page reached the dialog"
e2e_running "$pid" || e2e_fail "the dialog ended on a click on a linked page"

# Back on the dialog's own page, its ButtonCancel ends the dialog.
e2e_wait_pixel $((ox + 160)) $((oy + 90)) '#00ff00' "the test page's script to have run again"
e2e_click $((ox + 130)) $((oy + 30))  # ButtonCancel itself
e2e_wait_exit "$pid"

echo "PASS: page clicks"
