# Shared helpers of the end-to-end tests: a private network namespace with loopback only, a
# virtual display with a window manager, the program started in a session of its own, and
# waits with generous time-outs (CI is a busy two-core machine). Source it, then call e2e_setup:
#
#   source "$(dirname "$0")/lib.sh"
#   e2e_setup "$@"          # re-runs the script inside its own network namespace, starts the display
#   e2e_start_tarsel "$TARSEL" /INI=...
#   win=$(e2e_wait_window '^Tarsel$')
#
# Everything a test starts is recorded and ended by id when the script exits; nothing else is
# touched. Tests exit 0 when they pass and non-zero, with a FAIL line, when they do not.

set -Eeuo pipefail

# Seconds for each wait; raise it on very slow machines.
E2E_TIMEOUT=${E2E_TIMEOUT:-45}
E2E_PIDS=()
E2E_DIR=""

e2e_log() { echo "[$(date +%H:%M:%S)] $*" >&2; }

e2e_fail() {
  echo "FAIL: $*" >&2
  if [ -n "${E2E_DIR}" ] && [ -d "${E2E_DIR}" ]; then
    for f in "${E2E_DIR}"/*.stderr "${E2E_DIR}"/*.stdout; do
      [ -s "$f" ] || continue
      echo "--- $(basename "$f") (last lines)" >&2
      tail -n 30 "$f" >&2
    done
    if [ -n "${DISPLAY:-}" ] && command -v import >/dev/null; then
      local shot="${E2E_FAIL_SHOT_DIR:-/tmp}/e2e-fail-$(basename "$0" .sh)-$$.png"
      import -window root "$shot" 2>/dev/null && echo "(screen at the failure: $shot)" >&2 || true
    fi
  fi
  exit 1
}

# A command that fails where the script does not test it ends the test with the line and the
# command named, rather than silently (set -e alone says nothing). Subshells (command
# substitutions, background jobs) are left as set -e leaves them: the command around them
# fails in the script itself if it must.
e2e_on_error() {
  local status=$1 line=$2 command=$3
  [ "${BASHPID}" = "$$" ] || return 0
  e2e_fail "line ${line} of $(basename "$0"): '${command}' failed with status ${status}"
}
trap 'e2e_on_error $? "${LINENO}" "${BASH_COMMAND}"' ERR

# Ends what this test started, last first, by process id; then removes its scratch folder.
e2e_cleanup() {
  local status=$?
  local i
  for ((i = ${#E2E_PIDS[@]} - 1; i >= 0; i--)); do
    local pid=${E2E_PIDS[i]}
    if kill -0 "$pid" 2>/dev/null; then
      kill -TERM "$pid" 2>/dev/null || true
      for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
      kill -KILL "$pid" 2>/dev/null || true
    fi
    wait "$pid" 2>/dev/null || true
  done
  [ -n "${E2E_DIR}" ] && rm -rf "${E2E_DIR}"
  exit "$status"
}

# e2e_wait_for DESCRIPTION COMMAND...: runs COMMAND until it succeeds, or fails the test after
# E2E_TIMEOUT seconds.
e2e_wait_for() {
  local what=$1
  shift
  local deadline=$((SECONDS + E2E_TIMEOUT))
  "$@" >/dev/null 2>&1 && return 0
  e2e_log "waiting for ${what}"
  until "$@" >/dev/null 2>&1; do
    ((SECONDS < deadline)) || e2e_fail "timed out after ${E2E_TIMEOUT}s waiting for ${what}"
    sleep 0.1
  done
}

# e2e_wait_for_quietly COMMAND...: waits as e2e_wait_for, but returns 1 at the time-out instead
# of failing the test, for a step the test then tries again.
e2e_wait_for_quietly() {
  local deadline=$((SECONDS + E2E_TIMEOUT))
  until "$@" >/dev/null 2>&1; do
    ((SECONDS < deadline)) || return 1
    sleep 0.1
  done
}

# e2e_wait_value VAR DESCRIPTION COMMAND...: waits as e2e_wait_for until COMMAND succeeds and
# prints something, and leaves that in VAR. (Asking again after the wait could meet another
# moment: a window being mapped, a list changing under the query.)
e2e_wait_value() {
  local var=$1 what=$2
  shift 2
  e2e_wait_for "$what" e2e_capture "$var" "$@"
}

e2e_capture() {
  local var=$1 value
  shift
  value=$("$@") && [ -n "$value" ] || return 1
  printf -v "$var" '%s' "$value"
}

# Runs the calling script again inside a network namespace of its own with loopback only, so
# that nothing a test starts can reach beyond the machine. An ordinary user gets it inside a
# user namespace of their own, where they count as root.
e2e_enter_namespace() {
  if [ -n "${E2E_IN_NAMESPACE:-}" ]; then
    ip link set lo up || e2e_fail "cannot bring up loopback in the test's namespace"
    return 0
  fi
  command -v unshare >/dev/null || e2e_fail "unshare (util-linux) is missing"
  local as_user=()
  if [ "$(id -u)" != 0 ]; then
    as_user=(--user --map-root-user)
    unshare "${as_user[@]}" --net true 2>/dev/null ||
      e2e_fail "an ordinary user cannot make a network namespace on this machine (user namespaces are off): run the tests as root"
  fi
  export E2E_IN_NAMESPACE=1
  exec unshare "${as_user[@]}" --net --fork -- bash "$0" "$@"
}

# Starts a background process and records it for the cleanup. Its output goes to
# $E2E_DIR/NAME.stdout and NAME.stderr; its id is left in E2E_LAST_PID.
e2e_spawn() {
  local name=$1
  shift
  "$@" >"${E2E_DIR}/${name}.stdout" 2>"${E2E_DIR}/${name}.stderr" &
  E2E_LAST_PID=$!
  E2E_PIDS+=("$E2E_LAST_PID")
}

# A virtual display on a free display number, and openbox on it.
e2e_start_display() {
  local fifo="${E2E_DIR}/displayfd"
  : >"$fifo"
  Xvfb -displayfd 9 -screen 0 1280x1024x24 -nolisten tcp -noreset 9>"$fifo" \
    >"${E2E_DIR}/xvfb.stdout" 2>"${E2E_DIR}/xvfb.stderr" &
  E2E_PIDS+=("$!")
  e2e_wait_for "the virtual display" test -s "$fifo"
  export DISPLAY=":$(head -n1 "$fifo" | tr -d '[:space:]')"
  e2e_wait_for "the display ${DISPLAY} to answer" xdpyinfo
  e2e_spawn openbox openbox --sm-disable
  e2e_wait_for "the window manager" e2e_window_manager_running
}

e2e_window_manager_running() {
  local check
  check=$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null) || return 1
  [[ "$check" == *"window id #"* ]]
}

# The whole set-up: namespace, scratch folder, display, window manager, cleanup on exit.
e2e_setup() {
  e2e_enter_namespace "$@"
  for tool in Xvfb openbox xdotool xprop xwininfo xdpyinfo import convert; do
    command -v "$tool" >/dev/null || e2e_fail "$tool is missing (bash scripts/setup installs it)"
  done
  E2E_DIR=$(mktemp -d /tmp/tarsel-e2e.XXXXXX)
  trap e2e_cleanup EXIT
  # What the programs under test keep in a temporary folder (a browser's profile lock, say, left
  # behind when it is killed) goes with the test's own folder.
  export TMPDIR="${E2E_DIR}/tmp"
  mkdir "$TMPDIR"
  trap 'exit 130' INT TERM
  # Caches go to the scratch folder: nothing of the user's own is touched, and an ordinary user
  # (root in the test's user namespace, so with root's home from the password file, which the
  # page view's graphics library takes for its shader cache) gets no complaint about it.
  export XDG_CACHE_HOME="${E2E_DIR}/cache"
  e2e_start_display
}

# --- The program ----------------------------------------------------------------------------

# A folder laid out as an installation: a copy of the program, and beside it whatever the test
# puts there (the program looks for its settings and page files beside itself).
e2e_install_dir() {
  local dir
  dir=$(mktemp -d "${E2E_DIR}/install.XXXXXX")
  cp "$1" "$dir/tarsel"
  echo "$dir"
}

# e2e_install_test_page TARSEL [SETTINGS]: an installation with the test page (pages/Tarsel.html,
# flat colours at known places, and the pages it links to) and, unless SETTINGS is "none", a
# settings file holding SETTINGS (empty by default). Prints its folder.
e2e_install_test_page() {
  local dir
  dir=$(e2e_install_dir "$1")
  cp "$(dirname "${BASH_SOURCE[0]}")"/pages/*.html "$dir/"
  [ "${2-}" = none ] || printf '%s' "${2-}" >"$dir/Tarsel.ini"
  echo "$dir"
}

# e2e_start_dialog INSTALL_DIR: starts the program there and waits for its dialog with the test
# page on screen. Sets E2E_TARSEL_PID, E2E_WINDOW and E2E_PAGE_ORIGIN ("x y" of the client area).
e2e_start_dialog() {
  local x y
  e2e_start_tarsel "$1/tarsel"
  E2E_WINDOW=$(e2e_wait_window Tarsel)
  read -r x y _ _ <<<"$(e2e_wait_colour_box '#00aa78' 'the page file')"
  E2E_PAGE_ORIGIN="$x $y"
}

# Starts the program in a session of its own (so that nothing it does reaches the test's
# process group), with tracing on and a registry file of the test's own. The four proxy values
# live in that file unless the test sets TARSEL_PROXY_BACKING=desktop.
e2e_start_tarsel() {
  E2E_RUNS=$((E2E_RUNS + 1))
  E2E_REGISTRY="${E2E_DIR}/registry-${E2E_RUNS}.reg"
  E2E_TARSEL_LOG="${E2E_DIR}/tarsel-${E2E_RUNS}.stderr"
  TARSEL_TRACE=1 TARSEL_REGISTRY_FILE="$E2E_REGISTRY" TARSEL_PROXY_BACKING="${TARSEL_PROXY_BACKING:-file}" \
    e2e_spawn "tarsel-${E2E_RUNS}" setsid "$@"
  E2E_TARSEL_PID=$E2E_LAST_PID
}
E2E_RUNS=0

# e2e_wait_exit PID [STATUS]: waits for the program to end; fails unless it ends in time with
# STATUS (0 unless given).
e2e_wait_exit() {
  local pid=$1 expected=${2:-0}
  e2e_wait_for "process ${pid} to end" e2e_not_running "$pid"
  local status=0
  wait "$pid" || status=$?
  [ "$status" = "$expected" ] || e2e_fail "the program ended with status ${status}, not ${expected}"
}

e2e_not_running() { ! kill -0 "$1" 2>/dev/null; }

e2e_running() { kill -0 "$1" 2>/dev/null; }

# --- Windows --------------------------------------------------------------------------------

# The id of a visible window whose name is exactly NAME (letter case included), waiting for
# it to appear.
e2e_wait_window() {
  local id
  e2e_wait_value id "a visible window named '$1'" e2e_find_window "$1"
  echo "$id"
}

e2e_find_window() {
  local id
  # xdotool matches names without letter case: the exact name is checked here.
  for id in $(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null); do
    if [ "$(e2e_window_name "$id")" = "$1" ]; then
      echo "$id"
      return 0
    fi
  done
  return 1
}

e2e_no_window() { ! e2e_find_window "$1" >/dev/null; }

# How many visible windows of a class there are (menus included).
e2e_count_class() { xdotool search --onlyvisible --class "$1" 2>/dev/null | wc -l; }

# The window's exact name (WM_NAME), for checks that need letter case.
e2e_window_name() {
  xprop -id "$1" WM_NAME | sed -n 's/^WM_NAME([A-Z_0-9]*) = "\(.*\)"$/\1/p'
}

# The window manager's frame of a client window: its ancestor that is a child of the root.
e2e_frame_of() {
  local id=$1 parent root
  root=$(xwininfo -root | awk '/Window id:/{print $4}')
  while :; do
    parent=$(xwininfo -tree -id "$id" | awk '/Parent window id:/{print $4}')
    [ -n "$parent" ] || return 1
    [ $((parent)) = $((root)) ] && break
    id=$parent
  done
  echo "$id"
}

# "X Y WIDTH HEIGHT" of a window on the screen.
e2e_geometry() {
  xwininfo -id "$1" | awk '
    /Absolute upper-left X:/ {x=$4} /Absolute upper-left Y:/ {y=$4}
    /Width:/ {w=$2} /Height:/ {h=$2} END {print x, y, w, h}'
}

# "X Y WIDTH HEIGHT" of the outer frame, everything the user sees of the window.
e2e_outer_geometry() { e2e_geometry "$(e2e_frame_of "$1")"; }

e2e_has_state() { xprop -id "$1" _NET_WM_STATE | grep -q "$2"; }

e2e_is_active() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ]; }

# Whether a top-level window holds the X keyboard focus (itself or a window inside it).
e2e_has_keyboard() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]; }

# --- The screen -----------------------------------------------------------------------------

e2e_screenshot() { import -window root "$1"; }

# The colour of one pixel of a screenshot as rrggbb.
e2e_pixel() {
  convert "$1" -format "%[hex:p{$2,$3}]" info: | cut -c1-6 | tr 'A-F' 'a-f'
}

# "X Y WIDTH HEIGHT" of the smallest rectangle of a screenshot that holds every pixel of a
# colour (#rrggbb); fails when there is none.
e2e_colour_box() {
  local box
  box=$(convert "$1" -fill black +opaque "$2" -fill white -opaque "$2" -trim -format '%X %Y %w %h' info: 2>/dev/null) ||
    return 1
  # A trim that finds nothing leaves one pixel at the origin.
  read -r x y w h <<<"${box//+/}"
  [ "$w" -gt 1 ] && [ "$h" -gt 1 ] || return 1
  echo "$x $y $w $h"
}

# Waits until the screen shows a pixel of the colour at X Y.
e2e_wait_pixel() {
  local x=$1 y=$2 colour=$3 what=$4
  e2e_wait_for "$what" e2e_screen_pixel_is "$x" "$y" "$colour"
}

e2e_screen_pixel_is() {
  local shot="${E2E_DIR}/probe.png"
  e2e_screenshot "$shot" && [ "$(e2e_pixel "$shot" "$1" "$2")" = "${3#\#}" ]
}

# Waits until a rectangle of the colour appears; prints it as "X Y WIDTH HEIGHT".
e2e_wait_colour_box() {
  local colour=$1 what=$2
  e2e_wait_for "$what" e2e_screen_has_colour "$colour"
  e2e_colour_box "${E2E_DIR}/probe.png" "$colour"
}

e2e_screen_has_colour() {
  local shot="${E2E_DIR}/probe.png"
  e2e_screenshot "$shot" && e2e_colour_box "$shot" "$1" >/dev/null
}

# --- Input ----------------------------------------------------------------------------------

# A real click (XTEST input, as a person's) at screen coordinates, after the pointer's move onto
# the place, so that the window under it has seen the pointer arrive. (xdotool's --sync waits for
# the pointer to move and stalls for seconds when it already stands at the place, as it does when
# a test clicks the same button of a dialog a second time: it is first moved one pixel aside.)
e2e_click() {
  if [ "$(xdotool getmouselocation 2>/dev/null | cut -d' ' -f1-2)" = "x:$1 y:$2" ]; then
    xdotool mousemove --sync $(($1 + 1)) "$2"
  fi
  xdotool mousemove --sync "$1" "$2" click "${3:-1}"
}

e2e_key() { xdotool key --clearmodifiers "$@"; }

# --- The program's trace (TARSEL_TRACE=1) ----------------------------------------------------

# The last trace line of a window: "window 'NAME' frame WxH+X+Y client WxH+X+Y base units BX BY".
e2e_trace_window() {
  grep "trace: window '$1' " "$E2E_TARSEL_LOG" | tail -n1
}

# Field values from a window's trace line: client x y w h and base units bx by.
e2e_client_area() {
  e2e_trace_window "$1" | sed -n 's/.* client \([0-9]*\)x\([0-9]*\)+\([0-9-]*\)+\([0-9-]*\) .*/\3 \4 \1 \2/p'
}

e2e_base_units() {
  e2e_trace_window "$1" | sed -n 's/.* base units \([0-9]*\) \([0-9]*\)$/\1 \2/p'
}

# Pixels of dialog units, rounded as the dialog manager rounds: units * base / divisor.
e2e_dlu() { echo $((($1 * $2 * 2 + $3) / ($3 * 2))); }

# A file's checksum, or "absent".
e2e_checksum() { if [ -e "$1" ]; then md5sum <"$1" | cut -d' ' -f1; else echo absent; fi; }

# --- The desktop's proxy settings (GSettings on dconf) ---------------------------------------

# A private D-Bus session bus (with Debian's standard service folders, so it starts
# dconf-service on the first write) and a private home: the program, gsettings, dconf and any
# program of the desktop the test starts share the test's own dconf database. Exports what they
# need; the bus (and with it dconf-service) ends with the test.
e2e_start_desktop_settings() {
  local tool
  for tool in gsettings dconf /usr/libexec/dconf-service; do
    command -v "$tool" >/dev/null || e2e_fail "$tool is missing (bash scripts/setup installs it)"
  done
  e2e_start_session_bus
  export GSETTINGS_BACKEND=dconf
}

# A desktop session's own bus, private to the test: a session bus with Debian's standard
# service folders (it starts the services a desktop has on demand), a private home and runtime
# folder. Started once per test; exports DBUS_SESSION_BUS_ADDRESS; ends with the test.
e2e_start_session_bus() {
  [ -z "${E2E_SESSION_BUS:-}" ] || return 0
  command -v dbus-daemon >/dev/null || e2e_fail "dbus-daemon is missing (bash scripts/setup installs it)"
  export HOME="${E2E_DIR}/home"
  export XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache" XDG_RUNTIME_DIR="${E2E_DIR}/run"
  mkdir -p "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
  mkdir -m 700 "$XDG_RUNTIME_DIR"
  e2e_start_bus_daemon
  E2E_SESSION_BUS=1
}
E2E_SESSION_BUS=""

# The session bus's daemon itself, for the home and runtime folder e2e_start_session_bus made:
# started by it, and again by a test whose bus has gone (a new address; the desktop's settings
# are still the test's own, dconf keeps them in a file). Exports DBUS_SESSION_BUS_ADDRESS; the
# daemon's id in E2E_SESSION_BUS_PID.
e2e_start_bus_daemon() {
  : >"${E2E_DIR}/bus.address"
  dbus-daemon --session --nofork --nopidfile --print-address=9 9>"${E2E_DIR}/bus.address" \
    >>"${E2E_DIR}/bus.stdout" 2>>"${E2E_DIR}/bus.stderr" &
  E2E_SESSION_BUS_PID=$!
  E2E_PIDS+=("$!")
  e2e_wait_for "the session bus" test -s "${E2E_DIR}/bus.address"
  DBUS_SESSION_BUS_ADDRESS=$(head -n1 "${E2E_DIR}/bus.address")
  export DBUS_SESSION_BUS_ADDRESS
}

# The user's own proxy settings as dconf holds them: only the keys the user has set.
e2e_desktop_proxy_dump() { dconf dump /system/proxy/; }

# e2e_desktop_proxy_is KEY VALUE: whether dconf holds VALUE (GVariant text) for /system/proxy/KEY.
e2e_desktop_proxy_is() { [ "$(dconf read "/system/proxy/$1")" = "$2" ]; }

# --- What a screen reader is told (AT-SPI) ---------------------------------------------------

# A desktop where screen readers can listen, with nothing set for the program: the session bus
# (which starts the accessibility bus on demand through its service file) and NO_AT_BRIDGE
# unset, whatever the test was started with. The program's own default decides.
e2e_start_accessibility() {
  [ -x /usr/libexec/at-spi-bus-launcher ] || e2e_fail "at-spi-bus-launcher is missing (bash scripts/setup installs at-spi2-core)"
  /usr/bin/python3 -c 'import gi; gi.require_version("Atspi", "2.0")' 2>/dev/null ||
    e2e_fail "AT-SPI for Python is missing (bash scripts/setup installs python3-gi and gir1.2-atspi-2.0)"
  e2e_start_session_bus
  unset NO_AT_BRIDGE
}

# e2e_atspi tree|alert|focus PID: the program's accessible objects, its open message box, or
# the object with the keyboard focus, as tests/e2e/atspi.py prints them; fails while there are none.
e2e_atspi() { /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/atspi.py" "$@"; }

# e2e_accessible PID ROLE NAME [ID]: whether the program shows a screen reader an object of that
# role and name (and page element id).
e2e_accessible() {
  local tree
  tree=$(e2e_atspi tree "$1") || return 1
  grep -qxF -- "$2"$'\t'"$3"$'\t'"${4-}" <<<"$tree"
}

# e2e_alert_is PID PATTERN: whether the program's open message box reads to a screen reader as
# text that PATTERN (a shell pattern) matches: its title, its message and its button, one a line.
e2e_alert_is() {
  local alert
  # shellcheck disable=SC2053
  alert=$(e2e_atspi alert "$1") && [[ "$alert" == $2 ]]
}

# Whether the program's open message box has the keyboard: its button has the focus, as the
# toolkit itself tells a screen reader (a box can be the active window a moment before that).
e2e_alert_has_keyboard() { [ "$(e2e_atspi focus "$1")" = $'alert\tpush button\tOK' ]; }
