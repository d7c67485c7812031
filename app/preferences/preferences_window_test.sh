#!/usr/bin/env bash
# The preferences window as real processes under a private X display with
# openbox: Alt+X opens one window titled "Preferences" at 980x700 times the
# text scale (1470x1050 at 1.5); a second Alt+X and a second launch bring
# that same window to the front; the panel's footer chip opens it and brings
# it forward again, hiding the panel each time. That window opens on the
# page SV_PREFERENCES_TAB names, its sidebar narrows on its toggle, and a
# search typed into it filters the pages.
set -euo pipefail
exe=$1
source "$(dirname "$0")/../platform/desktop_test_lib.sh"
# An ordinary start writes its log to a file; a self-test start to stderr.
app_log() { cat "$root/out.log" "$XDG_DATA_HOME/com.gwenlarch.skelvoran/logs/Skelvoran.log" 2>/dev/null; }
fail_details() { app_log | grep -E "preferences|host request|ERROR|WARN" | tail -8; }
start_desktop 1920x1200x24

export HOME=$root/home XDG_RUNTIME_DIR=$root/run XDG_DATA_HOME=$root/data
mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
settings='{"appearance":{"language":"en-US"},"onboarding":{"completed":true}}'
for identifier in com.gwenlarch.skelvoran com.gwenlarch.skelvoran.selftest-{preferences,platform}; do
  mkdir -p "$XDG_DATA_HOME/$identifier/dev/config"
  echo "$settings" >"$XDG_DATA_HOME/$identifier/dev/config/settings.json"
done

xmessage -geometry 300x100+50+50 -name front-window front >/dev/null 2>&1 & started+=("$!")
windows() { xdotool search --name '^Preferences$' 2>/dev/null || true; }
count() { windows | grep -c . || true; }
active_is() { [[ $(active) == "$(hex "$1")" ]]; }
not_active() { ! active_is "$1"; }
# The hotkey is grabbed once the start is through: press until it answers.
alt_x_opens() { xdotool key alt+x; wait_up_to 1 sh -c "xdotool search --name '^Preferences\$' >/dev/null"; }
open_with_alt_x() {
  wait_up_to 60 alt_x_opens || fail "Alt+X opened no preferences window"
  window=$(windows | head -1)
  wait_for active_is "$window" || fail "the new window is not in front"
}

# A self-test start, where the text scale of SV_TEXT_SCALE applies.
SKELVORAN_SELFTEST=1 SV_TEXT_SCALE=1.5 "$exe" --selftest-preferences >>"$root/out.log" 2>&1 & app=$!
started+=("$app")
open_with_alt_x
[[ $(xprop -id "$window" WM_NAME) == *'"Preferences"'* ]] || fail "the window's title: $(xprop -id "$window" WM_NAME)"
size=$(xwininfo -id "$window" | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w "x" h}')
[[ $size == 1470x1050 ]] || fail "the window is $size at text scale 1.5"
kill "$app"
wait_for sh -c "! kill -0 $app 2>/dev/null" || fail "the self-test start did not quit"
wait_for sh -c "[ -z \"\$(xdotool search --name '^Preferences\$' 2>/dev/null)\" ]" || fail "the window stayed"

# An ordinary start, which a second launch reaches.
"$exe" >>"$root/out.log" 2>&1 & app=$!
started+=("$app")
open_with_alt_x
[[ $(count) == 1 ]] || fail "Alt+X opened $(count) windows"

# Brings another window to the front, then checks that `what` raises the
# one preferences window again.
raises_the_same_window() {  # what, then the command
  local what=$1; shift
  xdotool search --classname front-window windowactivate >/dev/null 2>&1 || true
  wait_for not_active "$window" ||
    fail "the front window did not take the foreground before $what"
  "$@"
  wait_for active_is "$window" || fail "$what did not bring the preferences window to the front"
  [[ $(count) == 1 ]] || fail "$what left $(count) preferences windows"
}
raises_the_same_window "a second Alt+X" xdotool key alt+x
raises_the_same_window "a second launch" "$exe"

# The panel's footer chip, in a platform self-test start, which answers
# where the shown widget of an element id lies on the screen. The first
# click opens the window, on the page SV_PREFERENCES_TAB names; the second
# raises it; each hides the panel.
kill "$app"
wait_for sh -c "! kill -0 $app 2>/dev/null" || fail "the ordinary start did not quit"
export SKELVORAN_PROBE_LOG=$root/probe.log
SKELVORAN_SELFTEST=1 SV_PREFERENCES_TAB=capture "$exe" --selftest-platform --selftest-ui-panel \
  >>"$root/out.log" 2>&1 & app=$!
started+=("$app")
wait_events ready 1 || fail "the panel did not get ready"
selftest() { SKELVORAN_SELFTEST=1 "$exe" "$@" || fail "$* did not hand over"; }
click_chip() {  # the number of panel shows before
  selftest --selftest-show
  wait_events shown $(($1 + 1)) || fail "--selftest-show showed nothing"
  selftest --selftest-element=footer-preferences
  wait_events element $(($1 + 1)) || fail "no answer where the chip is"
  local chip left top right bottom
  chip=$(rect "$(last element)" rect)
  IFS=, read -r left top right bottom <<<"${chip//[][]/}"
  [[ -n $bottom ]] || fail "the chip is not shown: $(last element)"
  xdotool mousemove $(((left + right) / 2)) $(((top + bottom) / 2)) click 1
  wait_events hidden $(($1 + 1)) || fail "the panel stayed open"
}
click_chip 0
wait_for sh -c "[ \"\$(xdotool search --name '^Preferences\$' 2>/dev/null)\" ]" ||
  fail "the footer chip opened no preferences window"
window=$(windows | head -1)
wait_for active_is "$window" || fail "the window the chip opened is not in front"
raises_the_same_window "the footer chip" click_chip 1
[[ $(app_log | grep -c 'host request: OpenPreferences { source: Panel }') == 2 ]] ||
  fail "the chip's requests: $(app_log | grep 'host request')"

width_of() { local left top right bottom; IFS=, read -r left top right bottom <<<"$(element "$1")"; echo $((right - left)); }
[[ -n $(element preferences-page-capture) ]] || fail "the window did not open on the capture page"
# The sidebar narrows from 14 to 4.25 rem on its toggle.
[[ $(width_of preferences-sidebar) == 224 ]] || fail "the sidebar is $(width_of preferences-sidebar) px wide"
click_element preferences-sidebar-toggle
for _ in $(seq 100); do [[ $(width_of preferences-sidebar) == 68 ]] && break; sleep 0.1; done
[[ $(width_of preferences-sidebar) == 68 ]] || fail "the toggle left the sidebar $(width_of preferences-sidebar) px wide"
# Typing into the search field filters every page.
click_element preferences-search
xdotool type --delay 50 zzqx
for _ in $(seq 100); do [[ -n $(element preferences-search-empty) ]] && break; sleep 0.1; done
[[ -n $(element preferences-search-empty) ]] || fail "a search without matches did not say so"
[[ -z $(element preferences-page-capture) ]] || fail "the capture page stayed during the search"
selftest --selftest-quit
wait_for sh -c "! kill -0 $app 2>/dev/null" || fail "--selftest-quit did not end the start"
echo "preferences window: one window, its size, Alt+X, a second launch, the footer chip, the start page, the sidebar toggle and the search: ok"
