# Shared by the started-browser end-to-end tests (test_browser_*.sh): a real proxy on loopback,
# the registry store's file, an installation with a settings file and a page, Tarsel started
# with the browser options of a test machine, and the browser's processes and window.
# Sourced after lib.sh; a test then calls browser_setup "$@" first, so that all it starts runs
# inside the test's own network namespace.

BROWSER_BINARY=/usr/lib/chromium/chromium
# How the browser's command line names its profile, and what marks its helper processes.
BROWSER_PROFILE_OPTION="--user-data-dir="
BROWSER_HELPER_MARK="--type="
# Quiet options: the browser asks for nothing but the test's own pages, so the proxy's log holds
# only those. Root needs --no-sandbox.
BROWSER_TEST_ARGS="--no-sandbox --no-first-run --no-default-browser-check --disable-background-networking \
--disable-component-update --disable-sync --disable-default-apps --disable-breakpad --password-store=basic \
--use-mock-keychain --disable-features=NetworkTimeServiceQuerying,Translate,MediaRouter \
--component-updater=url-source=http://127.0.0.1:9/ --log-level=3"
INTERNET_SETTINGS='HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Internet Settings'
# The home page: a name that does not resolve, so only a proxy can have seen a request for it.
HOME_PAGE=http://tarsel-home.test/
# The user's own values, put back byte for byte when Tarsel ends.
USER_SERVER="user-proxy.example:8080"
USER_OVERRIDE="<local>;*.user.example"
USER_PAC="http://user.example/proxy.pac"
USER_ENABLE=0
# Colours of the test page's buttons, to find them on the screen.
START_COLOUR="#e01010"
CANCEL_COLOUR="#1010e0"

# browser_setup "$@": the program under test in TARSEL (the test's first argument), the test's
# own namespace, display and scratch folder (e2e_setup), and the tools a browser test needs.
browser_setup() {
  TARSEL=${1:?usage: $0 path/to/tarsel}
  e2e_setup "$@"
  browser_require
}

browser_require() {
  local tool
  for tool in tinyproxy wmctrl "$BROWSER_BINARY"; do
    command -v "$tool" >/dev/null || e2e_fail "$tool is missing (bash scripts/setup installs it)"
  done
}

# tinyproxy_start NAME ADDRESS PORT [CONFIG]: a tinyproxy that logs every request to
# $E2E_DIR/NAME.log; also the stand-in for a web server reached directly (it logs the request
# it is sent and answers with its error page, which CONFIG may replace).
tinyproxy_start() {
  local name=$1 address=$2 port=$3
  cat >"${E2E_DIR}/${name}.conf" <<EOC
Port $port
Listen $address
Timeout 30
LogFile "${E2E_DIR}/${name}.log"
LogLevel Connect
MaxClients 50
${4:-}
EOC
  e2e_spawn "$name" tinyproxy -d -c "${E2E_DIR}/${name}.conf"
  e2e_wait_for "$name to listen on $address:$port" port_open "$address" "$port"
}

port_open() { (exec 3<>"/dev/tcp/$1/$2") 2>/dev/null; }

# The proxy the settings file names, on loopback: PROXY_PORT, its log in PROXY_LOG.
proxy_start() {
  PROXY_PORT=3128
  PROXY_LOG="${E2E_DIR}/proxy.log"
  tinyproxy_start proxy 127.0.0.1 "$PROXY_PORT"
}

# direct_server_start [PAGE]: a web server reached without the proxy, on an address of the
# namespace's own (loopback itself never goes through a proxy): DIRECT_HOST, its log in
# DIRECT_LOG. Every page it serves is the HTML file PAGE when given.
direct_server_start() {
  ip addr add 10.9.9.9/32 dev lo || e2e_fail "cannot add an address for the direct server"
  DIRECT_HOST=10.9.9.9:8000
  DIRECT_LOG="${E2E_DIR}/direct.log"
  tinyproxy_start direct 10.9.9.9 8000 "${1:+DefaultErrorFile \"$1\"}"
}

# log_has_request LOG TEXT: whether the server logged a request line containing TEXT.
log_has_request() { grep -F "Request (file descriptor" "$1" 2>/dev/null | grep -qF -- "$2"; }
proxy_saw() { log_has_request "$PROXY_LOG" "$1"; }

# registry_write FILE START_PAGE: the user's own values, and the home page.
registry_write() {
  {
    printf 'REGEDIT4\n\n'
    printf '[HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer\\Main]\n'
    printf '"Start Page"="%s"\n\n' "$2"
    printf '[%s]\n' "$INTERNET_SETTINGS"
    printf '"ProxyServer"="%s"\n' "$USER_SERVER"
    printf '"ProxyOverride"="%s"\n' "$USER_OVERRIDE"
    printf '"AutoConfigURL"="%s"\n' "$USER_PAC"
    printf '"ProxyEnable"=dword:%08x\n' "$USER_ENABLE"
  } >"$1"
  chmod 600 "$1"
}

# The Internet Settings key's value lines as the store holds them.
registry_settings() {
  awk -v key="[$INTERNET_SETTINGS]" '$0 == key {inside = 1; next} /^\[/ {inside = 0} inside && NF' "$1"
}

registry_value() { registry_settings "$1" | grep -F "\"$2\"=" || true; }

# registry_expect FILE NAME LINE: fails the test unless the value's line is LINE.
registry_expect() {
  local got
  got=$(registry_value "$1" "$2")
  [ "$got" = "$3" ] || e2e_fail "the registry store holds '$got' for $2, not '$3'"
}

# browser_install TARSEL SERVER OVERRIDE PACURL ENABLE MINIMIZE: an installation with the
# test page and a settings file with these Proxy values. Prints its folder.
browser_install() {
  local dir
  dir=$(e2e_install_dir "$1")
  cat >"$dir/Tarsel.ini" <<EOC
[General]
AlwaysOnTop=TRUE
DialogWidth=420
DialogHeight=200
MinimizeOnIEStart=$6

[Proxy]
ProxyServer=$2
ProxyOverride=$3
AutoConfigURL=$4
ProxyEnable=$5
EOC
  cat >"$dir/Tarsel.html" <<EOC
<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Tarsel</title></head>
<body style="margin:0;background:#ffffff">
<button id="ButtonStart" type="button" style="position:absolute;left:20px;top:40px;width:110px;height:50px;border:0;background:$START_COLOUR;color:$START_COLOUR">Start</button>
<button id="ButtonOK" type="button" style="position:absolute;left:150px;top:40px;width:110px;height:50px">OK</button>
<button id="ButtonCancel" type="button" style="position:absolute;left:280px;top:40px;width:110px;height:50px;border:0;background:$CANCEL_COLOUR;color:$CANCEL_COLOUR">Cancel</button>
</body></html>
EOC
  echo "$dir"
}

# browser_run INSTALL_DIR START_PAGE: writes the user's registry, starts Tarsel with a fresh
# browser profile and waits for its page. Sets REGISTRY, PROFILE, TARSEL_PID, TARSEL_LOG.
browser_run() {
  local dir=$1
  # Start refuses while any browser of the kind runs for this user, another test's included.
  e2e_wait_for "other browsers of this user to end" no_browser_of_the_kind_running
  REGISTRY="${E2E_DIR}/registry-$((E2E_RUNS + 1)).reg"  # the file e2e_start_tarsel hands over
  registry_write "$REGISTRY" "$2"
  cp "$REGISTRY" "$REGISTRY.user"
  PROFILE=$(mktemp -d "${E2E_DIR}/profile.XXXXXX")
  export TARSEL_BROWSER_PROFILE="$PROFILE"
  export TARSEL_BROWSER_ARGS="$BROWSER_TEST_ARGS"
  # The browser under test, not the desktop's default one, unless the test asks for that.
  if [ -n "${BROWSER_FROM_DESKTOP:-}" ]; then
    unset TARSEL_BROWSER
  else
    export TARSEL_BROWSER="${TARSEL_BROWSER:-$BROWSER_BINARY}"
  fi
  e2e_start_tarsel "$dir/tarsel"
  TARSEL_PROGRAM="$dir/tarsel"
  TARSEL_PID=$E2E_TARSEL_PID
  TARSEL_LOG=$E2E_TARSEL_LOG
  [ "$E2E_REGISTRY" = "$REGISTRY" ] || e2e_fail "the registry file is $E2E_REGISTRY, not $REGISTRY"
  e2e_wait_for "the page in the dialog" grep -q "document complete file:" "$TARSEL_LOG"
}

# browser_visit WINDOW URL WHAT: the user types URL into the browser window's address bar and
# presses Return; waits for the request at the proxy. On a busy machine the address bar may take
# the first keys before it has the focus (a lost "h" makes the address a search): the user types
# it again until the request comes.
browser_visit() {
  local window=$1 url=$2 what=$3 attempt
  for attempt in 1 2 3 4; do
    xdotool windowactivate --sync "$window"
    e2e_key ctrl+l
    xdotool type --delay 20 "$url"
    e2e_key Return
    E2E_TIMEOUT=15 e2e_wait_for_quietly proxy_saw "GET $url " && return 0
    e2e_log "no request for $url yet (attempt ${attempt}); typing the address again"
  done
  e2e_wait_for "$what" proxy_saw "GET $url "
}

# click_button COLOUR NAME: a real click in the middle of the page's button of that colour.
click_button() {
  local box x y w h
  box=$(e2e_wait_colour_box "$1" "the $2 button on the screen")
  read -r x y w h <<<"$box"
  e2e_click $((x + w / 2)) $((y + h / 2))
}

# expect_message_box TEXT: waits for Tarsel's warning box, checks that a screen reader reads it
# as TEXT (a shell pattern: * stands for any text) under the program's name, and closes it with
# Return once the box has the keyboard. (The test calls e2e_start_accessibility before Tarsel.)
expect_message_box() {
  e2e_wait_for "the warning box through AT-SPI: $1" e2e_alert_is "$TARSEL_PID" "tarsel"$'\n'"$1"$'\n'"OK"
  e2e_wait_for "the warning box to take the keyboard" e2e_alert_has_keyboard "$TARSEL_PID"
  e2e_key Return
}

has_browser_pid() { [ -n "$(browser_pids "$PROFILE")" ]; }
first_browser_pid() { browser_pids "$PROFILE" | head -n1; }
has_own_browser() { [ -n "$(browser_pids "$E2E_DIR/own-profile")" ]; }

# The command line of each process of the browser's binary, as "PID ARGS..." (arguments
# separated by blanks). The executable is compared by test -ef, without a process per entry.
browser_processes() {
  local dir args
  for dir in /proc/[0-9]*; do
    [ "$dir/exe" -ef "$BROWSER_BINARY" ] || continue
    [ -O "$dir" ] || continue
    args=$(tr '\0' ' ' 2>/dev/null <"$dir/cmdline") || continue
    [ -n "$args" ] || continue  # a zombie: gone but not yet reaped
    echo "${dir#/proc/} $args"
  done
}

# The browser's main processes started with the profile folder. Helpers carry the helper mark
# (some rewrite their whole command line into one string, so the whole text is searched).
# (The list is taken whole before it is searched: with pipefail an early-ending grep -q would
# make the scan's own failure count.)
browser_pids() {
  local list
  list=$(browser_processes)
  grep -F -- " $BROWSER_PROFILE_OPTION$1 " <<<"$list" | grep -vF -- "$BROWSER_HELPER_MARK" | cut -d' ' -f1 || true
}

# Whether the main process of any browser of the kind runs for this user.
no_browser_of_the_kind_running() {
  local list
  list=$(browser_processes)
  [ -z "$list" ] || ! grep -qvF -- "$BROWSER_HELPER_MARK" <<<"$list"
}

# Whether any process of the profile runs, main or helper.
no_browser_process() {
  local list
  list=$(browser_processes)
  ! grep -qF -- "$BROWSER_PROFILE_OPTION$1" <<<"$list"
}

# The visible top-level window of the browser's main process.
browser_window() {
  local id
  id=$(xdotool search --onlyvisible --pid "$1" 2>/dev/null | head -n1)
  [ -n "$id" ] || return 1
  echo "$id"
}

# The started browser's main process id and its window, waiting for both: BROWSER_PID, BROWSER_WINDOW.
browser_find() {
  e2e_wait_value BROWSER_PID "the browser's main process" first_browser_pid
  e2e_wait_value BROWSER_WINDOW "the browser's window" browser_window "$BROWSER_PID"
}

# browser_start_through_proxy MINIMIZE: Tarsel (the test's $TARSEL) installed with a settings
# file that names the test's proxy, started, and Start clicked; returns once the home page's
# request has reached the proxy and the started browser is found (BROWSER_PID, BROWSER_WINDOW).
browser_start_through_proxy() {
  local install
  install=$(browser_install "$TARSEL" "127.0.0.1:$PROXY_PORT" "" "" 1 "$1")
  browser_run "$install" "$HOME_PAGE"
  click_button "$START_COLOUR" Start
  e2e_wait_for "the home page's request at the proxy" proxy_saw "GET $HOME_PAGE "
  browser_find
}

# --- Tarsel's guardian ---------------------------------------------------------------------

# The running processes of the program last started ($TARSEL_PROGRAM), Tarsel's and its
# guardian's alike, as "PID NAME" (the name ps shows).
tarsel_processes() {
  local dir
  for dir in /proc/[0-9]*; do
    [ "$dir/exe" -ef "$TARSEL_PROGRAM" ] || continue
    [ -n "$(tr -d '\0' 2>/dev/null <"$dir/cmdline")" ] || continue  # a zombie
    echo "${dir#/proc/} $(cat "$dir/comm" 2>/dev/null)"
  done
}

guardian_pids() { tarsel_processes | awk '$2 == "tarsel-guardian" {print $1}'; }
has_guardian() { [ -n "$(guardian_pids)" ]; }
no_guardian() { ! has_guardian; }

# Nothing of Tarsel's runs but a guardian, and a guardian only while it holds a running browser.
only_guardian_with_browser() {
  local list
  list=$(tarsel_processes)
  [ -z "$(awk '$2 != "tarsel-guardian"' <<<"$list")" ] || return 1
  [ -z "$list" ] || has_browser_pid
}

# Tarsel's saved copy of the user's values is in the store: a start would have to recover it.
saved_record_present() { grep -qF '[HKEY_CURRENT_USER\Software\Tarsel\Switch]' "$REGISTRY"; }
saved_record_gone() { ! saved_record_present; }

# The lines in which a guardian said it put the user's values back.
guardian_restores() { grep -c "tarsel-guardian.*they are back now" "$TARSEL_LOG" || true; }

# After Tarsel has ended: the user's own four values again, byte for byte, and no browser left.
expect_restored_and_gone() {
  [ "$(registry_settings "$REGISTRY")" = "$(registry_settings "$REGISTRY.user")" ] ||
    e2e_fail "the user's own values were not put back: $(registry_settings "$REGISTRY" | tr '\n' ' ')"
  e2e_wait_for "every browser process to end" no_browser_process "$PROFILE"
}
