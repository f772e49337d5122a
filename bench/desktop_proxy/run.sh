#!/usr/bin/env bash
# Timings of the desktop proxy backing, as another program of the desktop sees them:
#  1. from the click on ButtonStart to the desktop's proxy settings switched: the change
#     notification that dconf sends every program watching /system/proxy/ (`dconf watch`, each
#     line stamped as it arrives);
#  2. from the browser's exit (its window closed by the user; seen when its process has let go
#     of its memory) to the user's own settings back: the next notification, and the moment
#     `dconf dump /system/proxy/` reads byte for byte as before;
#  3. the same two on a KDE session, where the place is kioslaverc (switched: the file no longer
#     reads as the user's; back: it reads byte for byte as before), each at the moment the file
#     was written (its modification time: Tarsel replaces it whole), not when the poll saw it.
# The notifications per switch are counted too: one switch is one change.
# Needs root (a private network namespace, as the end-to-end tests), Xvfb, openbox, tinyproxy,
# Chromium, dbus-daemon and dconf.
# Usage: bash bench/desktop_proxy/run.sh path/to/tarsel [rounds]
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/../browser_bench.sh"
source "$HERE/../dconf_watch.sh"
bench_setup "$@"
e2e_start_desktop_settings
export TARSEL_PROXY_BACKING=desktop
proxy_start

# The user's own settings, with keys the four values cannot carry.
bench_user_desktop_proxy
user_back() { e2e_desktop_proxy_dump | cmp -s - "$E2E_DIR/user.dump"; }

dconf_watch_start
e2e_desktop_proxy_dump >"$E2E_DIR/user.dump"

install=$(browser_install "$TARSEL" "127.0.0.1:$PROXY_PORT" "<local>" "" 1 FALSE)
switch_ms=() close_ms=() back_ms=() dump_ms=() switch_notes=() back_notes=()
for round in $(seq "$ROUNDS"); do
  browser_run "$install" "http://tarsel-home.test/round-$round"
  bench_click_start
  clicked=$CLICKED
  e2e_wait_for "the switch's notification" notified_after "$clicked"
  switched=$(notified_after "$clicked")
  browser_find
  sleep 1  # any later notification of this switch would show in the count
  switch_notes+=("$(count_between "$clicked" "$(now)")")
  switch_ms+=("$(ms "$clicked" "$switched")")
  echo "round $round, Tarsel's steps after the click: $(trace_steps "$TARSEL_LOG" "$clicked" |
    sed -n '1,/proxy settings written and read back/p' | paste -sd, | sed 's/,/, /g')"

  marker=$(now)
  wmctrl -i -c "$BROWSER_WINDOW"
  until gone "$BROWSER_PID"; do sleep 0.01; done
  exited=$(now)
  until user_back; do sleep 0.005; done
  dumped=$(now)
  e2e_wait_for "the restore's notification" notified_after "$marker"
  back=$(notified_after "$marker")
  e2e_wait_exit "$TARSEL_PID"
  e2e_wait_for "every browser process to end" no_browser_process "$PROFILE"
  sleep 1
  back_notes+=("$(count_between "$marker" "$(now)")")
  close_ms+=("$(ms "$marker" "$back")")
  back_ms+=("$(ms "$exited" "$back")")
  dump_ms+=("$(ms "$exited" "$dumped")")
  echo "round $round: click->desktop switched ${switch_ms[-1]} ms (${switch_notes[-1]} notification);" \
    "window closed->user's settings back ${close_ms[-1]} ms, browser exit->back ${back_ms[-1]} ms" \
    "(${back_notes[-1]} notification), dump identical at ${dump_ms[-1]} ms"
done
kill "$DCONF_WATCH_PID" 2>/dev/null || true

echo "medians over $ROUNDS rounds:"
goal "click on Start -> desktop switched (notification)" "$(printf '%s\n' "${switch_ms[@]}" | median)" 50
echo "  browser window closed -> user's settings back (notification): $(printf '%s\n' "${close_ms[@]}" | median) ms"
echo "  browser exit -> user's settings back (notification): $(printf '%s\n' "${back_ms[@]}" | median) ms;" \
  "dump byte-identical: $(printf '%s\n' "${dump_ms[@]}" | median) ms"
echo "  notifications per switch: ${switch_notes[*]}; per restore: ${back_notes[*]}"

# --- KDE's place: kioslaverc, polled ------------------------------------------------------------
export XDG_CURRENT_DESKTOP=KDE TARSEL_PROXY_BACKING=kde
KIOSLAVERC="$XDG_CONFIG_HOME/kioslaverc"
printf '[Proxy Settings]\nProxyType=1\nhttpProxy=http://unreachable.invalid 9\nNoProxyFor=localhost\n' >"$KIOSLAVERC"
cp "$KIOSLAVERC" "$E2E_DIR/kioslaverc.user"
kde_users() { cmp -s "$E2E_DIR/kioslaverc.user" "$KIOSLAVERC"; }
kde_switch_ms=() kde_back_ms=()
for round in $(seq "$ROUNDS"); do
  browser_run "$install" "http://tarsel-home.test/kde-round-$round"
  bench_click_start
  clicked=$CLICKED
  while kde_users; do sleep 0.002; done
  kde_switch_ms+=("$(ms "$clicked" "$(stat -c %.9Y "$KIOSLAVERC")")")
  echo "round $round, KDE, Tarsel's steps after the click: $(trace_steps "$TARSEL_LOG" "$clicked" |
    sed -n '1,/proxy settings written and read back/p' | paste -sd, | sed 's/,/, /g')"
  browser_find
  wmctrl -i -c "$BROWSER_WINDOW"
  until gone "$BROWSER_PID"; do sleep 0.01; done
  exited=$(now)
  until kde_users; do sleep 0.002; done
  kde_back_ms+=("$(ms "$exited" "$(stat -c %.9Y "$KIOSLAVERC")")")
  e2e_wait_exit "$TARSEL_PID"
  e2e_wait_for "every browser process to end" no_browser_process "$PROFILE"
  echo "round $round, KDE: click->kioslaverc switched ${kde_switch_ms[-1]} ms; browser exit->kioslaverc back ${kde_back_ms[-1]} ms"
done
goal "KDE: click on Start -> kioslaverc switched" "$(printf '%s\n' "${kde_switch_ms[@]}" | median)" 50
echo "  KDE: browser exit -> kioslaverc byte-identical: $(printf '%s\n' "${kde_back_ms[@]}" | median) ms"
goals_summary
