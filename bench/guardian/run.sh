#!/usr/bin/env bash
# From SIGKILL of Tarsel (while its browser runs) to the user's own values back, as another
# process sees them, with each backing of the four values:
#  - the store file: another process reading the file (polled without pause) finds the user's
#    four values again;
#  - the desktop's proxy settings: the change notification that dconf sends every program
#    watching /system/proxy/ (`gdbus monitor`, each line stamped as it arrives), and the moment
#    `dconf dump /system/proxy/` reads byte for byte as before.
# The guardian's own part starts when the kernel has ended Tarsel; the figures also carry the
# kill itself and the other process's reading. Medians over the rounds.
# Needs root (a private network namespace, as the end-to-end tests), Xvfb, openbox, tinyproxy,
# Chromium, dbus-daemon and dconf.
# Usage: bash bench/guardian/run.sh path/to/tarsel [rounds]
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/../browser_bench.sh"
source "$HERE/../dconf_watch.sh"
bench_setup "$@"
e2e_start_desktop_settings
proxy_start

bench_user_desktop_proxy

dconf_watch_start
e2e_desktop_proxy_dump >"$E2E_DIR/user.dump"
file_back() { [ "$(registry_settings "$REGISTRY")" = "$USER_SETTINGS" ]; }
desktop_back() { e2e_desktop_proxy_dump | cmp -s - "$E2E_DIR/user.dump"; }

install=$(browser_install "$TARSEL" "127.0.0.1:$PROXY_PORT" "<local>" "" 1 FALSE)
file_ms=() note_ms=() dump_ms=()
for backing in file desktop; do
  export TARSEL_PROXY_BACKING=$backing
  for round in $(seq "$ROUNDS"); do
    page="http://tarsel-home.test/${backing}-$round"
    browser_run "$install" "$page"
    USER_SETTINGS=$(registry_settings "$REGISTRY.user")
    click_button "$START_COLOUR" Start
    e2e_wait_for "the home page at the proxy" proxy_saw "GET $page "
    browser_find
    killed=$(now)
    kill -KILL "$TARSEL_PID"
    if [ "$backing" = file ]; then
      until file_back; do :; done
      file_ms+=("$(ms "$killed" "$(now)")")
      echo "round $round, file: SIGKILL -> the user's values back in the store file ${file_ms[-1]} ms"
    else
      until desktop_back; do :; done
      dumped=$(now)
      e2e_wait_for "the restore's notification" notified_after "$killed"
      note_ms+=("$(ms "$killed" "$(notified_after "$killed")")")
      dump_ms+=("$(ms "$killed" "$dumped")")
      echo "round $round, desktop: SIGKILL -> notification ${note_ms[-1]} ms, dump identical ${dump_ms[-1]} ms"
    fi
    wait "$TARSEL_PID" 2>/dev/null || true
    echo "round $round, $backing, the guardian's steps after the kill: $(trace_steps "$TARSEL_LOG" "$killed" | paste -sd, | sed 's/,/, /g')"
    for pid in $(guardian_pids); do E2E_PIDS+=("$pid"); done
    wmctrl -i -c "$BROWSER_WINDOW"
    e2e_wait_for "every browser process to end" no_browser_process "$PROFILE"
    e2e_wait_for "the guardian to end" no_guardian
  done
done
kill "$DCONF_WATCH_PID" 2>/dev/null || true

echo "medians over $ROUNDS rounds, SIGKILL of Tarsel while its browser runs ->"
goal "the user's values back in the store file" "$(printf '%s\n' "${file_ms[@]}" | median)" 100
goal "the desktop's settings back (dconf's notification)" "$(printf '%s\n' "${note_ms[@]}" | median)" 100
goal "the desktop's settings back (dump byte-identical)" "$(printf '%s\n' "${dump_ms[@]}" | median)" 100
goals_summary
