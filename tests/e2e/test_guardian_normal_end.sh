#!/usr/bin/env bash
# Each normal end of a run with the browser started (the browser closed by the user, Cancel,
# the dialog's close box, SIGTERM) puts the user's values back once, by Tarsel's own teardown:
# its guardian, told that all is well, writes nothing and says nothing, and lives on only while
# it keeps a browser that outlived the dialog.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/browser_common.sh"
browser_setup "$@"
proxy_start

for way in browser-closed cancel close-box sigterm; do
  e2e_log "ending the run by ${way}"
  browser_start_through_proxy FALSE
  has_guardian || e2e_fail "no guardian runs while the values are switched (${way})"
  case $way in
    browser-closed) wmctrl -i -c "$BROWSER_WINDOW" ;;
    cancel) click_button "$CANCEL_COLOUR" Cancel ;;
    close-box) wmctrl -i -c "$(e2e_find_window Tarsel)" ;;
    sigterm) kill -TERM "$TARSEL_PID" ;;
  esac
  e2e_wait_exit "$TARSEL_PID"
  [ "$(registry_settings "$REGISTRY")" = "$(registry_settings "$REGISTRY.user")" ] ||
    e2e_fail "the user's own values were not put back (${way})"
  ! saved_record_present || e2e_fail "the saved copy is still in the store (${way})"
  e2e_wait_for "nothing of Tarsel's but a guardian holding a browser (${way})" only_guardian_with_browser
  for pid in $(guardian_pids); do E2E_PIDS+=("$pid"); done
  if e2e_running "$BROWSER_PID"; then
    wmctrl -i -c "$BROWSER_WINDOW"
  fi
  e2e_wait_for "every browser process to end (${way})" no_browser_process "$PROFILE"
  e2e_wait_for "the guardian to end (${way})" no_guardian
  [ "$(guardian_restores)" = 0 ] || e2e_fail "the guardian wrote the values back after Tarsel had (${way})"
  [ "$(registry_settings "$REGISTRY")" = "$(registry_settings "$REGISTRY.user")" ] ||
    e2e_fail "the values changed after Tarsel's end (${way})"
done
echo "PASS"
