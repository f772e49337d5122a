# Sourced by scripts/run and scripts/test: the work runs as the user who asked for it. Root is
# taken only for the package installation (scripts/setup); a run started through sudo builds and
# runs as the user behind sudo, so build/ stays theirs; a run as root itself says so and gives
# the browser the option it needs there.

# as_user_reexec NAME SCRIPT ARGS...: run through sudo by an ordinary user, the script starts
# again as that user.
as_user_reexec() {
  local name=$1 script=$2
  shift 2
  if [ "$(id -u)" = 0 ] && [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ]; then
    echo "$name: started through sudo: building and running as $SUDO_USER (sudo is needed only for the packages)"
    exec sudo -u "$SUDO_USER" -- bash "$script" "$@"
  fi
}

# as_user_check_build_dir NAME DIR: a build folder left by a run as another user cannot be
# written: say how to clear it instead of failing inside CMake.
as_user_check_build_dir() {
  local name=$1 dir=$2
  local owned_by_other=0
  { [ -e "$dir" ] && ! [ -w "$dir" ]; } && owned_by_other=1
  { [ -e "$dir/CMakeCache.txt" ] && ! [ -w "$dir/CMakeCache.txt" ]; } && owned_by_other=1
  if ((owned_by_other)); then
    echo "$name: $dir belongs to $(stat -c %U "$dir") (an earlier run through sudo?): remove it with: sudo rm -rf $dir" >&2
    exit 1
  fi
}

# as_user_browser_option NAME: as root, Chromium refuses to start with its sandbox on.
as_user_browser_option() {
  [ "$(id -u)" = 0 ] || return 0
  echo "$1: running as root: the browser is started with --no-sandbox (Chromium's sandbox does not run as root; run as an ordinary user to keep it)"
  export TARSEL_BROWSER_ARGS="--no-sandbox${TARSEL_BROWSER_ARGS:+ $TARSEL_BROWSER_ARGS}"
}
