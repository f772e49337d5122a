#!/usr/bin/env bash
# The Debian package as a user gets it: made by CPack from the build, clean for lintian, the
# desktop entry's and AppStream validators, with the right dependencies; installed by dpkg into
# a root of its own, `tarsel` found on the PATH shows its dialog with the shipped page, and
# the purge leaves nothing behind.
#
#   bash tests/package/test_deb_package.sh BUILD_DIR
source "$(dirname "$0")/../e2e/lib.sh"
BUILD=$(realpath "${1:?usage: $0 BUILD_DIR}")
e2e_setup "$@"

e2e_log "making the package (cpack)"
cpack -G DEB --config "$BUILD/CPackConfig.cmake" -B "$E2E_DIR/out" >"$E2E_DIR/cpack.stdout" 2>&1 ||
  e2e_fail "cpack failed: $(tail -n 20 "$E2E_DIR/cpack.stdout")"
deb=$(ls "$E2E_DIR"/out/tarsel_*.deb)

depends=$(dpkg-deb -f "$deb" Depends)
for needed in chromium libwebkit2gtk-4.1-0 libgtk-3-0 libc6; do
  grep -qE "(^|, )$needed( |,|$)" <<<"$depends" || e2e_fail "the package does not depend on $needed: $depends"
done

# The checks as the package holds the files.
contents="$E2E_DIR/contents"
dpkg-deb -x "$deb" "$contents"
desktop-file-validate "$contents/usr/share/applications/tarsel.desktop" ||
  e2e_fail "desktop-file-validate finds faults in tarsel.desktop"
appstreamcli validate --no-net "$contents"/usr/share/metainfo/*.metainfo.xml >"$E2E_DIR/appstream.stdout" 2>&1 ||
  e2e_fail "appstreamcli finds faults: $(cat "$E2E_DIR/appstream.stdout")"
e2e_log "checking the package with lintian"
lintian --fail-on error "$deb" >"$E2E_DIR/lintian.stdout" 2>&1 ||
  e2e_fail "lintian reports errors: $(cat "$E2E_DIR/lintian.stdout")"
grep -q '^E:' "$E2E_DIR/lintian.stdout" && e2e_fail "lintian reports errors: $(cat "$E2E_DIR/lintian.stdout")"

# A root of its own with an empty package database; the machine's own libraries and browser
# serve the program.
root="$E2E_DIR/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
before=$(cd "$root" && find . | sort)
# dpkg looks for ldconfig and start-stop-daemon on the PATH, which lacks the sbin folders for
# an ordinary user (root here only in the test's user namespace).
dpkg_root() {
  PATH="/usr/local/sbin:/usr/sbin:/sbin:$PATH" dpkg --root="$root" --log=/dev/null --force-depends \
    --force-script-chrootless "$@"
}
dpkg_root -i "$deb" >"$E2E_DIR/dpkg-install.stdout" 2>&1 ||
  e2e_fail "dpkg cannot install the package: $(cat "$E2E_DIR/dpkg-install.stdout")"

export PATH="$root/usr/bin:$PATH"
[ "$(command -v tarsel)" = "$root/usr/bin/tarsel" ] || e2e_fail "tarsel on the PATH is $(command -v tarsel)"
e2e_start_tarsel tarsel
e2e_wait_window Tarsel >/dev/null
page="file://$root/usr/lib/tarsel/Tarsel.html"
e2e_wait_for "the shipped page from the program's folder" grep -qF "document complete $page" "$E2E_TARSEL_LOG"
grep -q "cannot\|not found" "$E2E_TARSEL_LOG" && e2e_fail "Tarsel complained: $(grep -v trace: "$E2E_TARSEL_LOG")"
kill -TERM "$E2E_TARSEL_PID"
e2e_wait_exit "$E2E_TARSEL_PID"

dpkg_root --purge tarsel >"$E2E_DIR/dpkg-purge.stdout" 2>&1 ||
  e2e_fail "dpkg cannot remove the package: $(cat "$E2E_DIR/dpkg-purge.stdout")"
left=$(comm -13 <(echo "$before") <(cd "$root" && find . | grep -v '^\./var/lib/dpkg/' | sort))
[ -z "$left" ] || e2e_fail "left behind after the purge: $left"
grep -q '^Package: tarsel$' "$root/var/lib/dpkg/status" && e2e_fail "the package database still lists tarsel"
echo "PASS"
