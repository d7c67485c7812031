#!/usr/bin/env bash
# Recording the open-clipboard shortcut in the preferences window, as real
# processes under a private X display with openbox. While the shortcut is
# recorded its hotkey is let go: xdotool's Alt+C reaches the recorder and
# the panel stays shut. A recording abandoned by activating an xterm gives
# the hotkeys back, so Alt+C opens the panel again. Recording Alt+Shift+C
# makes that open the panel and frees Alt+C, which then reaches the xterm.
set -euo pipefail
exe=$1
source "$(dirname "$0")/../../../platform/desktop_test_lib.sh"
app_log() { cat "$root/out.log" 2>/dev/null; }
fail_details() { app_log | grep -E "preferences|hotkey|ERROR|WARN" | tail -8; }
start_desktop

export HOME=$root/home XDG_RUNTIME_DIR=$root/run XDG_DATA_HOME=$root/data
mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
settings='{"appearance":{"language":"en-US"},"onboarding":{"completed":true}}'
config=$XDG_DATA_HOME/com.gwenlarch.skelvoran.selftest-platform/dev/config
mkdir -p "$config" && echo "$settings" >"$config/settings.json"

# An xterm that notes the first key it is given.
typed=$root/xterm-typed
xterm -geometry 60x8+40+500 -title shortcut-target \
  -e bash -c "IFS= read -rsn1 _; echo typed >'$typed'; sleep 600" & started+=("$!")
wait_for sh -c "xdotool search --name '^shortcut-target\$' >/dev/null" || fail "the xterm did not map"
xterm_window=$(xdotool search --name '^shortcut-target$' | head -1)

export SKELVORAN_PROBE_LOG=$root/probe.log
SKELVORAN_SELFTEST=1 SV_PREFERENCES_TAB=shortcuts "$exe" --selftest-platform --selftest-ui-panel \
  >>"$root/out.log" 2>&1 & app=$!
started+=("$app")
wait_events ready 1 || fail "the panel did not get ready"

# The hotkeys are grabbed once the start is through: press until Alt+X
# opens the preferences window.
windows() { xdotool search --name '^Preferences$' 2>/dev/null || true; }
alt_x_opens() { xdotool key alt+x; wait_up_to 1 sh -c "xdotool search --name '^Preferences\$' >/dev/null"; }
wait_up_to 60 alt_x_opens || fail "Alt+X opened no preferences window"
window=$(windows | head -1)
active_is() { [[ $(active) == "$(hex "$1")" ]]; }
wait_for active_is "$window" || fail "the preferences window is not in front"

asked=0
element() {  # where an element shows: "left,top,right,bottom", or nothing
  SKELVORAN_SELFTEST=1 "$exe" --selftest-element="$1" || fail "--selftest-element did not hand over"
  asked=$((asked + 1))
  wait_events element "$asked" || fail "no answer where $1 is"
  local found
  found=$(rect "$(last element)" rect)
  echo "${found//[][]/}"
}
shows() { [[ -n $(element "$1") ]]; }
click_element() {
  local left top right bottom
  IFS=, read -r left top right bottom <<<"$(element "$1")"
  [[ -n $bottom ]] || fail "$1 is not shown"
  xdotool mousemove $(((left + right) / 2)) $(((top + bottom) / 2)) click 1
}
record_again() {
  click_element shortcut-record-again
  wait_for shows shortcut-record-cancel || fail "Record again started no recording"
}
recording_ended() { wait_for shows shortcut-record-again; }

click_element shortcut-entry-shortcuts.openClipboard
wait_for shows shortcut-detail-shortcuts.openClipboard || fail "the row opened no detail page"

# Alt+C while it is recorded goes to the recorder, not to the hotkey.
record_again
xdotool key alt+c
recording_ended || fail "the recorder did not take Alt+C"
[[ $(events shown) == 0 ]] || fail "Alt+C opened the panel while it was recorded"

# Abandoned for another window: the hotkeys are back.
record_again
xdotool windowactivate "$xterm_window"
wait_for active_is "$xterm_window" || fail "the xterm did not take the foreground"
recording_ended || fail "the recording went on in the background"
xdotool key alt+c
wait_events shown 1 || fail "after an abandoned recording Alt+C opened no panel"
[[ ! -e $typed ]] || fail "Alt+C reached the xterm although it is the hotkey"
SKELVORAN_SELFTEST=1 "$exe" --selftest-hide
wait_events hidden 1 || fail "--selftest-hide did not hide the panel"

# Alt+Shift+C takes over: it opens the panel, and Alt+C is free again.
xdotool windowactivate "$window"
wait_for active_is "$window" || fail "the preferences window did not come back"
record_again
xdotool key alt+shift+c
recording_ended || fail "the recorder did not take Alt+Shift+C"
grep -q 'Alt+Shift+C' "$config/settings.json" ||
  fail "the new shortcut was not stored: $(cat "$config/settings.json")"
xdotool windowactivate "$xterm_window"
wait_for active_is "$xterm_window" || fail "the xterm did not take the foreground again"
xdotool key alt+c
wait_for test -e "$typed" || fail "Alt+C did not reach the xterm after Alt+Shift+C took over"
xdotool key alt+shift+c
wait_events shown 2 || fail "Alt+Shift+C opened no panel"
[[ $(events hidden) == 1 ]] || fail "the panel was toggled more than Alt+Shift+C asked"

SKELVORAN_SELFTEST=1 "$exe" --selftest-quit
wait_for sh -c "! kill -0 $app 2>/dev/null" || fail "--selftest-quit did not end the start"
echo "shortcut recording: the recorder takes the hotkey's chord, an abandoned recording gives the hotkeys back, and a new shortcut frees the old one: ok"
