#!/usr/bin/env bash
# Tarsel killed with SIGKILL at several moments after a click on Start, with the four values in
# the store file and with them backed by the desktop's proxy settings (GSettings on dconf): its
# guardian puts the user's own values back at once (no new start of Tarsel needed; the desktop's
# settings byte for byte), removes the saved copy, so that a start finds nothing to recover, and
# nothing of Tarsel's is left but a guardian that holds a still running browser, which goes on
# browsing through the proxy it was started with and ends, guardian and all, with its last window.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/browser_common.sh"
browser_setup "$@"
e2e_start_desktop_settings
proxy_start

# The user's own desktop proxy: manual, through a proxy that does not exist, with
# authentication, a socks port kept without a server; other keys never set.
gsettings set org.gnome.system.proxy mode manual
gsettings set org.gnome.system.proxy ignore-hosts "['localhost', '*.home']"
gsettings set org.gnome.system.proxy.http host unreachable.invalid
gsettings set org.gnome.system.proxy.http port 9
gsettings set org.gnome.system.proxy.http use-authentication true
gsettings set org.gnome.system.proxy.http authentication-user me
gsettings set org.gnome.system.proxy.socks port 1080
e2e_desktop_proxy_dump >"$E2E_DIR/user.dump"
grep -q "unreachable.invalid" "$E2E_DIR/user.dump" || e2e_fail "the user's settings did not reach dconf"

switched() {
  if [ "$TARSEL_PROXY_BACKING" = desktop ]; then
    e2e_desktop_proxy_is http/host "'127.0.0.1'"
  else
    registry_value "$REGISTRY" ProxyServer | grep -qF "127.0.0.1:$PROXY_PORT"
  fi
}
# The user's values as the store and the desktop hold them, byte for byte.
restored() {
  [ "$(registry_settings "$REGISTRY")" = "$(registry_settings "$REGISTRY.user")" ] &&
    e2e_desktop_proxy_dump | cmp -s "$E2E_DIR/user.dump" -
}
browser_ended_or_shown() {
  local pid
  pid=$(browser_pids "$PROFILE" | head -n1)
  [ -z "$pid" ] || browser_window "$pid"
}
now_ms() { echo $(($(date +%s%N) / 1000000)); }

for backing in file desktop; do
  export TARSEL_PROXY_BACKING=$backing
  for moment in after-click browser-starting browser-running; do
    e2e_log "killing Tarsel ${moment}, with the ${backing} backing"
    case="${moment}, ${backing} backing"
    install=$(browser_install "$TARSEL" "127.0.0.1:$PROXY_PORT" "" "" 1 FALSE)
    browser_run "$install" "$HOME_PAGE"
    click_button "$START_COLOUR" Start
    case $moment in
      after-click) e2e_wait_for "the switched values" switched ;;
      browser-starting) e2e_wait_for "the browser's main process" has_browser_pid ;;
      browser-running)
        e2e_wait_for "the home page's request at the proxy" proxy_saw "GET $HOME_PAGE "
        browser_find
        ;;
    esac
    switched || e2e_fail "the values are not switched (${case})"
    saved_record_present || e2e_fail "no saved copy of the user's values while switched (${case})"
    killed=$(now_ms)
    kill -KILL "$TARSEL_PID"
    wait "$TARSEL_PID" 2>/dev/null || true

    e2e_wait_for "the user's values back after the kill (${case})" restored
    e2e_log "values back $(($(now_ms) - killed)) ms after the kill"
    # The record goes right after the values are back, in a write of its own.
    e2e_wait_for "the saved copy's removal (${case})" saved_record_gone
    [ "$(guardian_restores)" = 1 ] || e2e_fail "the guardian did not say once that it put the values back (${case})"
    e2e_wait_for "nothing of Tarsel's but a guardian holding a browser (${case})" only_guardian_with_browser
    for pid in $(guardian_pids); do E2E_PIDS+=("$pid"); done
    for pid in $(browser_pids "$PROFILE"); do E2E_PIDS+=("$pid"); done

    if [ "$moment" = browser-running ]; then
      has_guardian || e2e_fail "no guardian holds the running browser (${case})"
      # The browser outlives Tarsel and still browses through the proxy it was started with.
      after_page="http://tarsel-after-kill-${backing}.test/"
      browser_visit "$BROWSER_WINDOW" "$after_page" "the request the user made after Tarsel was killed (${case})"
      wmctrl -i -c "$BROWSER_WINDOW"
    else
      # A browser that had not opened its window yet is closed by the guardian (the user could
      # not close it); one that had is kept like any other, and closed here.
      e2e_wait_for "the browser to end or show its window (${case})" browser_ended_or_shown
      if has_browser_pid; then
        browser_find
        wmctrl -i -c "$BROWSER_WINDOW"
      fi
    fi
    e2e_wait_for "every browser process to end (${case})" no_browser_process "$PROFILE"
    e2e_wait_for "the guardian to end with the browser (${case})" no_guardian
    restored || e2e_fail "the user's values changed again after the guardian's restore (${case})"
  done
done
echo "PASS"
