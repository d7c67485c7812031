#!/usr/bin/env bash
# The first-run onboarding window as real processes under a private X
# display with openbox. A first start on an empty data folder opens it,
# named "Welcome to Skelvoran" and 880 x 640; a second start brings the same
# window forward; a start at log-on opens none. In a self-test start of the
# window, driven by xdotool: leaving it for another window or closing it
# while a shortcut is recorded gives Alt+C back; xclip, ticked on the
# ignored-apps step, has its next copy kept out while another program's is
# recorded; recording Ctrl+Alt+K for the clipboard window makes Ctrl+Alt+K
# open it and no longer Alt+C; "Start using" stores completed and step 3, and
# a start on those settings opens no onboarding.
set -euo pipefail
exe=$1
source "$(dirname "$0")/../../platform/desktop_test_lib.sh"
fail_details() { grep -hE "onboarding|hotkey|ERROR|WARN" "$root"/*.log "$root"/*.stderr 2>/dev/null | tail -8; }
start_desktop

export HOME=$root/home XDG_RUNTIME_DIR=$root/run XDG_DATA_HOME=$root/data
mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
unset SKELVORAN_SELFTEST
title='Welcome to Skelvoran'
onboarding_windows() { xdotool search --name "^$title\$" 2>/dev/null || true; }
one_window() { [[ $(onboarding_windows | wc -l) == 1 ]]; }
# Ends a normal start through a second launch with --quit.
quit_start() {
  "$exe" --quit >>"$root/quit.log" 2>&1 || fail "--quit did not hand over"
  wait_for sh -c "! kill -0 $1 2>/dev/null" || fail "--quit did not end the start"
}

# ---- a first start on an empty data folder ----
"$exe" >>"$root/first.log" 2>&1 & first=$!
started+=("$first")
wait_up_to 60 one_window || fail "a first start opened no onboarding window"
window=$(onboarding_windows)
xprop -id "$window" _NET_WM_NAME | grep -q "\"$title\"" ||
  fail "the window's _NET_WM_NAME is $(xprop -id "$window" _NET_WM_NAME)"
size=$(xwininfo -id "$window" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')
[[ $size == 880x640 ]] || fail "the onboarding window is $size, not 880x640"
# A second start hands over and brings the one window forward.
xdotool windowminimize --sync "$window"
"$exe" >>"$root/second.log" 2>&1 || fail "a second start did not hand over"
active_is() { [[ $(active) == "$(hex "$1")" ]]; }
wait_for active_is "$window" || fail "a second start did not bring the onboarding window forward"
one_window || fail "a second start opened another onboarding window"
quit_start "$first"

# ---- a start at log-on ----
# An ordinary start logs to its log file; its onboarding step says when it
# shows no window.
log_file=$XDG_DATA_HOME/com.gwenlarch.skelvoran/logs/Skelvoran.log
not_shown() { [[ $(grep -c 'first-run onboarding is not shown at this start' "$log_file" 2>/dev/null) -ge $1 ]]; }
"$exe" --auto-launch >>"$root/logon.log" 2>&1 & logon=$!
started+=("$logon")
wait_up_to 60 not_shown 1 || fail "the start at log-on did not pass its onboarding step"
[[ -z $(onboarding_windows) ]] || fail "a start at log-on opened the onboarding window"
quit_start "$logon"

# ---- a self-test start of the onboarding, driven by xdotool ----
export SKELVORAN_SELFTEST=1 SKELVORAN_PROBE_LOG=$root/probe.log
config=$XDG_DATA_HOME/com.gwenlarch.skelvoran.selftest-platform/dev/config
mkdir -p "$config"
echo '{"appearance":{"language":"en-US"}}' >"$config/settings.json"
start_onboarding() {
  SV_ONBOARDING_STEP=$1 "$exe" --selftest-platform --selftest-onboarding "${@:2}" \
    >>"$root/selftest.log" 2>&1 & app=$!
  started+=("$app")
  wait_events ready 1 || fail "the self-test start did not get ready"
  wait_up_to 30 one_window || fail "--selftest-onboarding opened no onboarding window"
}
shows() { [[ -n $(element "$1") ]]; }
# The stored value at a dotted key, as compact JSON.
stored() {
  python3 -c 'import json, sys
value = json.load(open(sys.argv[1]))
for part in sys.argv[2].split("."): value = value.get(part, {}) if isinstance(value, dict) else None
print(json.dumps(value, separators=(",", ":")))' "$config/settings.json" "$1" 2>/dev/null || true
}
stored_is() { [[ $(stored "$1") == "$2" ]]; }
start_onboarding 1
window=$(onboarding_windows)
wait_for active_is "$window" || xdotool windowactivate --sync "$window"
wait_for shows shortcut-shortcuts.openClipboard || fail "the shortcut step shows no recorder"

# Closed while recording: the hotkeys are back, so Alt+C opens the panel.
# The hotkey is grabbed once the start is through: press until it answers.
alt_c_opens() { xdotool key alt+c; wait_up_to 1 sh -c "[ \$(grep -c '\"event\":\"shown\"' '$SKELVORAN_PROBE_LOG') -ge 1 ]"; }
wait_up_to 60 alt_c_opens || fail "Alt+C opened no panel before the recording"
SKELVORAN_SELFTEST=1 "$exe" --selftest-hide
wait_events hidden 1 || fail "--selftest-hide did not hide the panel"
# Left for another window while recording: the recording ends and Alt+C
# opens the panel again. The hotkeys come back registered anew, which the log
# says.
registered() { grep -c 'panel hotkey registered: alt+KeyC' "$root/selftest.log" || true; }
registered_past() { [[ $(registered) -gt $1 ]]; }
xdotool windowactivate --sync "$window"
before=$(registered)
click_element shortcut-shortcuts.openClipboard
xterm -geometry 40x4+20+20 -title onboarding-elsewhere -e sleep 600 </dev/null >/dev/null 2>&1 &
started+=("$!")
wait_for sh -c "xdotool search --name '^onboarding-elsewhere\$' >/dev/null" || fail "the xterm did not map"
elsewhere=$(xdotool search --name '^onboarding-elsewhere$' | head -1)
xdotool windowactivate "$elsewhere"
wait_for active_is "$elsewhere" || fail "the xterm did not take the foreground"
wait_for registered_past "$before" || fail "leaving the window while recording gave no hotkeys back"
xdotool key alt+c
wait_events shown 2 || fail "after leaving the window while recording Alt+C opened no panel"
SKELVORAN_SELFTEST=1 "$exe" --selftest-hide
wait_events hidden 2 || fail "--selftest-hide did not hide the panel again"
xdotool windowactivate --sync "$window"
before=$(registered)
click_element shortcut-shortcuts.openClipboard
wmctrl -c "$title"
wait_for sh -c "[ -z \"\$(xdotool search --name '^$title\$' 2>/dev/null)\" ]" ||
  fail "the onboarding window did not close"
wait_for registered_past "$before" || fail "closing the window while recording gave no hotkeys back"
xdotool key alt+c
wait_events shown 3 || fail "after closing while recording Alt+C opened no panel"
SKELVORAN_SELFTEST=1 "$exe" --selftest-hide
wait_events hidden 3 || fail "--selftest-hide did not hide the panel again"
SKELVORAN_SELFTEST=1 "$exe" --selftest-quit
wait_for sh -c "! kill -0 $app 2>/dev/null" || fail "--selftest-quit did not end the start"

# On the system clipboard: xclip, seen copying while the shortcut step is
# open, is listed when the ignored-apps step comes; ticked there, its next
# copy is not recorded while a copy by another program (xclip under a path
# of its own) is.
: >"$SKELVORAN_PROBE_LOG"
xclip=$(readlink -f "$(command -v xclip)")
mkdir -p "$root/bin" && cp "$xclip" "$root/bin/othercopy"
start_onboarding 1 --selftest-real-clipboard
window=$(onboarding_windows)
xdotool windowactivate --sync "$window"
wait_for shows onboarding-next || fail "the onboarding shows no next button"
# xclip forks into the background and leaves the clipboard to its child;
# the copy is credited to xclip all the same.
printf 'listed copy' | xclip -selection clipboard
recorded() { grep '"event":"clipboard"' "$SKELVORAN_PROBE_LOG" | grep "\"content\":\"$1\"" | tail -1; }
wait_for sh -c "grep -q '\"content\":\"listed copy\"' '$SKELVORAN_PROBE_LOG'" ||
  fail "the first copy by xclip was not recorded"
[[ $(field "$(recorded 'listed copy')" sourceAppId) == "$xclip" ]] ||
  fail "the copy by xclip is not credited to it: $(recorded 'listed copy')"
click_element onboarding-next
wait_for shows "onboarding-ignore-$xclip" || fail "the ignored-apps step does not list xclip"
settled_at() { local first; first=$(element "$1"); [[ -n $first && $first == "$(element "$1")" ]]; }
wait_for settled_at "onboarding-ignore-$xclip" || fail "xclip's row does not settle"
click_element "onboarding-ignore-$xclip"
wait_for stored_is clipboard.filters.excludedAppIds "[\"$xclip\"]" ||
  fail "ticking xclip did not save it: $(stored clipboard.filters.excludedAppIds)"
seen_xclip() { grep -c "clipboard change: owner Some(\"$xclip\")" "$root/selftest.log" || true; }
seen_before=$(seen_xclip)
printf 'ignored copy' | xclip -selection clipboard
wait_for sh -c "[ \$(grep -c 'clipboard change: owner Some(\"$xclip\")' '$root/selftest.log') -gt $seen_before ]" ||
  fail "the second copy by xclip was not seen as xclip's"
printf 'kept copy' | "$root/bin/othercopy" -selection clipboard
wait_for sh -c "grep -q '\"content\":\"kept copy\"' '$SKELVORAN_PROBE_LOG'" ||
  fail "the copy by another program was not recorded"
[[ $(field "$(recorded 'kept copy')" sourceAppId) == "$root/bin/othercopy" ]] ||
  fail "the other program's copy is not credited to it: $(recorded 'kept copy')"
[[ -z $(recorded 'ignored copy') ]] || fail "the copy by the ticked xclip was recorded"
SKELVORAN_SELFTEST=1 "$exe" --selftest-quit
wait_for sh -c "! kill -0 $app 2>/dev/null" || fail "--selftest-quit did not end the start"

# Ctrl+Alt+K recorded for the clipboard window opens it; Alt+C does not.
: >"$SKELVORAN_PROBE_LOG"
start_onboarding 1
window=$(onboarding_windows)
xdotool windowactivate --sync "$window"
wait_for shows shortcut-shortcuts.openClipboard || fail "the shortcut step shows no recorder"
click_element shortcut-shortcuts.openClipboard
xdotool key ctrl+alt+k
wait_for stored_is shortcuts.openClipboard '"Control+Alt+K"' ||
  fail "Ctrl+Alt+K was not stored: $(stored shortcuts.openClipboard)"
ctrl_alt_k_opens() { xdotool key ctrl+alt+k; wait_up_to 1 sh -c "[ \$(grep -c '\"event\":\"shown\"' '$SKELVORAN_PROBE_LOG') -ge 1 ]"; }
wait_up_to 30 ctrl_alt_k_opens || fail "Ctrl+Alt+K opened no panel"
SKELVORAN_SELFTEST=1 "$exe" --selftest-hide
wait_events hidden 1 || fail "--selftest-hide did not hide the panel"
xdotool key alt+c
xdotool key ctrl+alt+k
wait_events shown 2 || fail "Ctrl+Alt+K opened no panel the second time"
[[ $(events shown) == 2 && $(events hidden) == 1 ]] ||
  fail "Alt+C still opens the panel: shown $(events shown), hidden $(events hidden)"
SKELVORAN_SELFTEST=1 "$exe" --selftest-hide
wait_events hidden 2 || fail "--selftest-hide did not hide the panel again"

# "Start using" on the last step stores the completion with the position.
xdotool windowactivate --sync "$window"
for _ in 1 2; do click_element onboarding-next; done
wait_for stored_is onboarding.lastStep 3 || fail "the last step was not saved: $(stored onboarding)"
click_element onboarding-next
wait_for stored_is onboarding '{"lastStep":3,"completed":true}' ||
  wait_for stored_is onboarding '{"completed":true,"lastStep":3}' ||
  fail "Start using did not store the completion: $(stored onboarding)"
wait_for sh -c "[ -z \"\$(xdotool search --name '^$title\$' 2>/dev/null)\" ]" ||
  fail "Start using did not close the window"
SKELVORAN_SELFTEST=1 "$exe" --selftest-quit
wait_for sh -c "! kill -0 $app 2>/dev/null" || fail "--selftest-quit did not end the start"

# A normal start on those settings opens no onboarding.
unset SKELVORAN_SELFTEST SKELVORAN_PROBE_LOG
normal_config=$XDG_DATA_HOME/com.gwenlarch.skelvoran/dev/config
cp "$config/settings.json" "$normal_config/settings.json"
"$exe" >>"$root/restart.log" 2>&1 & restart=$!
started+=("$restart")
wait_up_to 60 not_shown 2 || fail "the start after completion did not pass its onboarding step"
[[ -z $(onboarding_windows) ]] || fail "a start after completion opened the onboarding window"
quit_start "$restart"
echo "onboarding: first start, second start, start at log-on, recording, completion and restart: ok"
