# Shared by the benchmarks that start Tarsel's browser on the real desktop (bench/browser,
# bench/desktop_proxy, bench/guardian): the end-to-end tests' helpers, the timing helpers, and
# the set-up every one of them begins with.
BENCH_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$BENCH_DIR/../tests/e2e/lib.sh"
source "$BENCH_DIR/../tests/e2e/browser_common.sh"
source "$BENCH_DIR/timing.sh"

# bench_setup "$@": the program in TARSEL (the first argument, as an absolute path), the rounds
# in ROUNDS (the second, 9 by default), a private network namespace with a display and a window
# manager (e2e_setup), and the browser's tools.
bench_setup() {
  TARSEL=$(realpath "${1:?usage: $0 path/to/tarsel [rounds]}")
  ROUNDS=${2:-9}
  e2e_setup "$@"
  browser_require
}

# The user's own desktop proxy, with keys the four values cannot carry (a port of its own,
# authentication): what the desktop's saved state must bring back.
bench_user_desktop_proxy() {
  gsettings set org.gnome.system.proxy mode manual
  gsettings set org.gnome.system.proxy.http host unreachable.invalid
  gsettings set org.gnome.system.proxy.http port 9
  gsettings set org.gnome.system.proxy.http use-authentication true
  gsettings set org.gnome.system.proxy.http authentication-user me
}

# A click on the Start button, with the pointer already over it so that the stamp in CLICKED
# is the click's own moment.
bench_click_start() {
  local box x y w h
  box=$(e2e_wait_colour_box "$START_COLOUR" "the Start button")
  read -r x y w h <<<"$box"
  xdotool mousemove --sync $((x + w / 2)) $((y + h / 2))
  CLICKED=$(now)
  xdotool click 1
}
