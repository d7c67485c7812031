#!/usr/bin/env bash
# The preferences window as real processes under a private X display with
# openbox: Alt+X opens one window titled "Preferences" at 980x700 times the
# text scale (1470x1050 at 1.5); a second Alt+X, a second launch and the
# panel's footer chip bring that same window to the front; opening it hides
# the open panel.
set -euo pipefail
exe=$1
source "$(dirname "$0")/../platform/desktop_test_lib.sh"
fail_details() {
  [[ -f $root/out.log ]] && grep -E "preferences|host request|ERROR|WARN" "$root/out.log" | tail -8
}
start_desktop 1920x1200x24

export HOME=$root/home XDG_RUNTIME_DIR=$root/run XDG_DATA_HOME=$root/data SV_TEXT_SCALE=1.5
mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
config=$XDG_DATA_HOME/com.gwenlarch.skelvoran/dev/config
mkdir -p "$config"
echo '{"appearance":{"language":"en-US"},"onboarding":{"completed":true}}' >"$config/settings.json"

xmessage -geometry 300x100+50+50 -name front-window front >/dev/null 2>&1 & started+=("$!")
"$exe" >>"$root/out.log" 2>&1 & app=$!
started+=("$app")

windows() { xdotool search --name '^Preferences$' 2>/dev/null || true; }
count() { windows | grep -c . || true; }
# The hotkey is grabbed once the start is through: press until it answers.
alt_x_opens() { xdotool key alt+x; wait_up_to 1 sh -c "xdotool search --name '^Preferences\$' >/dev/null"; }
wait_up_to 60 alt_x_opens || fail "Alt+X opened no preferences window"
window=$(windows | head -1)
wait_for sh -c "[ \"\$(xprop -root -notype _NET_ACTIVE_WINDOW | grep -o '0x[0-9a-f]*')\" = \"$(hex "$window")\" ]" ||
  fail "the new window is not in front"
[[ $(xprop -id "$window" WM_NAME) == *'"Preferences"'* ]] || fail "the window's title: $(xprop -id "$window" WM_NAME)"
size=$(xwininfo -id "$window" | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w "x" h}')
[[ $size == 1470x1050 ]] || fail "the window is $size at text scale 1.5"

# Brings another window to the front, then checks that `what` raises the
# one preferences window again.
raises_the_same_window() {  # what, then the command
  local what=$1; shift
  xdotool search --classname front-window windowactivate >/dev/null 2>&1 || true
  wait_for sh -c "[ \"\$(xprop -root -notype _NET_ACTIVE_WINDOW | grep -o '0x[0-9a-f]*')\" != \"$(hex "$window")\" ]" ||
    fail "the front window did not take the foreground before $what"
  "$@"
  wait_for sh -c "[ \"\$(xprop -root -notype _NET_ACTIVE_WINDOW | grep -o '0x[0-9a-f]*')\" = \"$(hex "$window")\" ]" ||
    fail "$what did not bring the preferences window to the front"
  [[ $(count) == 1 ]] || fail "$what left $(count) preferences windows"
}
raises_the_same_window "a second Alt+X" xdotool key alt+x
raises_the_same_window "a second launch" "$exe"

# The panel's footer chip: the rightmost chip of the footer. Opening the
# preferences hides the panel.
panel_window() { xdotool search --name '^Skelvoran$' 2>/dev/null | head -1; }
open_panel() {
  xdotool key alt+c
  wait_up_to 2 sh -c "xwininfo -id \"\$(xdotool search --name '^Skelvoran\$' | head -1)\" | grep -q IsViewable"
}
click_chip() {
  local panel x y w h
  panel=$(panel_window)
  eval "$(xdotool getwindowgeometry --shell "$panel")"
  x=$((X + WIDTH - 30)) y=$((Y + HEIGHT - 18))
  xdotool mousemove "$x" "$y" click 1
}
xdotool search --classname front-window windowactivate >/dev/null 2>&1 || true
wait_for open_panel || fail "Alt+C did not show the panel"
raises_the_same_window "the footer chip" click_chip
wait_for sh -c "! xwininfo -id \"$(panel_window)\" | grep -q IsViewable" || fail "the panel stayed open"
grep -q 'host request: OpenPreferences { source: Panel }' "$root/out.log" || fail "the chip asked for nothing"
