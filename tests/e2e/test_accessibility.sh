#!/usr/bin/env bash
# On a desktop with a session bus, a screen reader hears the dialog with nothing set for it: the
# shipped page's three buttons are push buttons with their names and ids.
source "$(dirname "$0")/lib.sh"
TARSEL=$(realpath "${1:?usage: $0 /path/to/tarsel}")
e2e_setup "$@"
e2e_start_accessibility

dir=$(e2e_install_dir "$TARSEL")
cp "$(dirname "$0")/../../res/Tarsel.html" "$dir/"
: >"$dir/Tarsel.ini"
e2e_start_tarsel "$dir/tarsel"
pid=$E2E_TARSEL_PID
e2e_wait_window Tarsel >/dev/null

for button in Start OK Cancel; do
  e2e_wait_for "the page's $button button in the accessible tree" \
    e2e_accessible "$pid" 'push button' "$button" "Button$button"
done

kill -TERM "$pid"
e2e_wait_exit "$pid"
echo "PASS: accessibility"
