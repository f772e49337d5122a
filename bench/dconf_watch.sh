# Shared by the benchmarks that time the desktop's proxy settings as another program sees them:
# every change notification dconf sends on the test's bus, stamped on arrival, one line each
# ("STAMP LINE"). The stamp is taken by one long-lived reader, not a process per line.
# Source it after lib.sh, timing.sh and e2e_start_desktop_settings; then call dconf_watch_start.

# Starts the watch (its process id in DCONF_WATCH_PID) and waits until it sees changes; the probe
# changes the socks port, which the caller sets again afterwards if it matters.
dconf_watch_start() {
  DCONF_WATCH_LOG="$E2E_DIR/dconf-watch.stdout"  # where e2e_spawn puts its output
  # shellcheck disable=SC2016
  e2e_spawn dconf-watch bash -c 'stdbuf -oL gdbus monitor --session --dest ca.desrt.dconf | python3 -u -c "
import sys, time
for line in sys.stdin:
    if \"Writer.Notify\" in line: print(\"%.6f %s\" % (time.time(), line.rstrip()), flush=True)"'

  DCONF_WATCH_PID=$E2E_LAST_PID
  # The monitor may subscribe after this returns: changes are made until one shows.
  DCONF_WATCH_PROBE=0
  e2e_wait_for "the monitor to see a change" dconf_watch_sees_a_change
}

dconf_watch_sees_a_change() {
  DCONF_WATCH_PROBE=$((DCONF_WATCH_PROBE + 1))
  gsettings set org.gnome.system.proxy.socks port $((1000 + DCONF_WATCH_PROBE))
  grep -q "socks" "$DCONF_WATCH_LOG"
}

# The stamp of the first notification after a time.
notified_after() { awk -v t="$1" '$1 > t {print $1; exit}' "$DCONF_WATCH_LOG" | grep .; }
# How many notifications came between two times.
count_between() { awk -v a="$1" -v b="$2" '$1 > a && $1 <= b' "$DCONF_WATCH_LOG" | wc -l; }
