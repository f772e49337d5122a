# Shared by the Firefox end-to-end tests: sourced after browser_common.sh, it makes Debian's
# firefox-esr the browser under test and gives each run a profile of the user's own, with the
# user's own proxy preferences in it, to compare before and after.

BROWSER_BINARY=/usr/lib/firefox-esr/firefox-esr
BROWSER_PROFILE_OPTION="--profile "
BROWSER_HELPER_MARK="-contentproc"
BROWSER_TEST_ARGS=""

# firefox_run INSTALL_DIR START_PAGE: browser_run with a profile that the user has used: their
# own proxy preferences in prefs.js, and a quiet first run. Keeps the profile's proxy
# preferences as they were in PROFILE_PROXY_BEFORE.
firefox_run() {
  browser_run "$@"
  firefox_seed_profile
  PROFILE_PROXY_BEFORE=$(firefox_proxy_prefs)
}

# The user's own preferences in the profile folder PROFILE.
firefox_seed_profile() {
  cat >"$PROFILE/prefs.js" <<'EOC'
// Mozilla User Preferences
user_pref("network.proxy.type", 1);
user_pref("network.proxy.http", "user-proxy.example");
user_pref("network.proxy.http_port", 8080);
user_pref("network.proxy.share_proxy_settings", true);
user_pref("network.proxy.no_proxies_on", ".user.example");
user_pref("network.proxy.autoconfig_url", "http://user.example/proxy.pac");
user_pref("network.proxy.socks_port", 1080);
EOC
  cat >"$PROFILE/user.js" <<'EOC'
user_pref("browser.aboutwelcome.enabled", false);
user_pref("browser.startup.homepage_override.mstone", "ignore");
user_pref("browser.startup.page", 0);
user_pref("datareporting.policy.dataSubmissionPolicyBypassNotification", true);
EOC
}

# The profile's proxy preferences, as prefs.js and user.js hold them (Firefox copies user.js's
# into prefs.js).
firefox_proxy_prefs() { cat "$PROFILE/prefs.js" "$PROFILE/user.js" | grep -F 'user_pref("network.proxy.' | sort; }

# Fails the test unless the profile's proxy preferences are as they were before the run.
expect_profile_proxy_unchanged() {
  local now
  now=$(firefox_proxy_prefs)
  [ "$now" = "$PROFILE_PROXY_BEFORE" ] || e2e_fail "the profile's proxy preferences changed: $now"
}
