#!/usr/bin/env bash
# The about page's addresses and the log directory as real processes under a
# private X display with openbox: "about.website" hands the product website
# to xdg-open (a stand-in on PATH records what it is given), and the log
# directory row, with the folder removed beforehand, creates it and hands
# its path over.
set -euo pipefail
exe=$1
source "$(dirname "$0")/../../../platform/desktop_test_lib.sh"
fail_details() { grep -E "preferences|could not|ERROR|WARN" "$root/out.log" | tail -8; }
start_desktop 1920x1200x24

export HOME=$root/home XDG_RUNTIME_DIR=$root/run XDG_DATA_HOME=$root/data
mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
identifier=com.gwenlarch.skelvoran.selftest-platform
mkdir -p "$XDG_DATA_HOME/$identifier/dev/config"
echo '{"appearance":{"language":"en-US"},"onboarding":{"completed":true}}' \
  >"$XDG_DATA_HOME/$identifier/dev/config/settings.json"
logs=$XDG_DATA_HOME/$identifier/logs
rm -rf "$logs"

# The stand-in opener: one line per argument.
mkdir -p "$root/bin"
cat >"$root/bin/xdg-open" <<STUB
#!/bin/sh
for argument in "\$@"; do printf '%s\n' "\$argument" >>"$root/opened"; done
STUB
chmod +x "$root/bin/xdg-open"
opened() { cat "$root/opened" 2>/dev/null || true; }

export SKELVORAN_PROBE_LOG=$root/probe.log
PATH=$root/bin:$PATH SKELVORAN_SELFTEST=1 SV_PREFERENCES_TAB=about "$exe" --selftest-platform \
  >>"$root/out.log" 2>&1 & app=$!
started+=("$app")
wait_events ready 1 || fail "the start did not get ready"

# The hotkey is grabbed once the start is through: press until it answers.
alt_x_opens() { xdotool key alt+x; wait_up_to 1 sh -c "xdotool search --name '^Preferences\$' >/dev/null"; }
wait_up_to 60 alt_x_opens || fail "Alt+X opened no preferences window"

shown_on_screen() { [[ -n $(element "$1") ]]; }
wait_for shown_on_screen action-about.website || fail "the window did not open on the about page"

click_element action-about.website
wait_for sh -c "grep -qx 'https://skelvoran.app' '$root/opened' 2>/dev/null" ||
  fail "xdg-open was handed: $(opened)"
[[ $(opened | wc -l) == 1 ]] || fail "xdg-open was handed more than the address: $(opened)"

# The diagnostics rows sit behind the page's "More options".
click_element preferences-more-options
wait_for shown_on_screen action-localData.logDirectory || fail "the log directory row did not show"
click_element action-localData.logDirectory
wait_for sh -c "grep -qx '$logs' '$root/opened' 2>/dev/null" ||
  fail "the log directory was not handed to xdg-open: $(opened)"
[[ -d $logs ]] || fail "the log directory was not created"

SKELVORAN_SELFTEST=1 "$exe" --selftest-quit || fail "--selftest-quit did not hand over"
wait_for sh -c "! kill -0 $app 2>/dev/null" || fail "--selftest-quit did not end the start"
echo "about page: the website to xdg-open, the log directory created and opened: ok"
