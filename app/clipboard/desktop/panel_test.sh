#!/usr/bin/env bash
# The panel window as real processes under a private X display with openbox:
# the self-test verbs of a second start and Alt+C show and hide the panel
# while the window in front keeps _NET_ACTIVE_WINDOW; a text copied with
# xclip is the top row of the open panel; the follow-cursor right edge; the
# search field takes the keyboard on a click and gives it back on Escape,
# Enter in it fires the paste action while Ctrl+C copies its own text; the
# search is cleared on hide; the geometry is saved and used by the next start
# with position "remember"; and a start whose panel cannot be created ends
# with status 1 after its ERROR line.
set -euo pipefail
exe=$1
source "$(dirname "$0")/../../platform/desktop_test_lib.sh"
start_desktop

# The application in front, which must keep the foreground.
start_front_window front-window xmessage -geometry 300x100+50+50 -name front-window front

export HOME=$root/home XDG_RUNTIME_DIR=$root/run XDG_DATA_HOME=$root/data SKELVORAN_SELFTEST=1
export SKELVORAN_PROBE_LOG=$root/probe.log
mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
app=$XDG_DATA_HOME/com.gwenlarch.skelvoran.selftest-platform/dev

start() {
  "$exe" --selftest-platform --selftest-ui-panel --selftest-real-clipboard >>"$root/out.log" 2>&1 & first=$!
  started+=("$first")
  wait_events ready "$1" || fail "the panel did not get ready"
}
start 1
panel=$(hex "$(field "$(last ready)" hwnd)")
[[ $(field "$(last ready)" visible) == false ]] || fail "the panel shows before its first show"

# A copy lands at the top of the open panel: Enter pastes the first row.
echo "panel top text" | xclip -selection clipboard
wait_for grep -q ClipboardUpserted "$SKELVORAN_PROBE_LOG" || fail "the copy was not captured"
copied=$(field "$(last core_event)" id)

xdotool mousemove 640 400
"$exe" --selftest-show || fail "--selftest-show did not hand over"
wait_events shown 1 || fail "--selftest-show showed nothing"
[[ $(field "$(last shown)" source) == second-instance ]] || fail "the show names no second-instance source"
[[ $(active) == "$front" ]] || fail "the show took the foreground ($(active))"
xwininfo -id "$panel" | grep -q IsViewable || fail "the panel window is not mapped"
sleep 0.3
xdotool key Return
wait_events paste_action 1 || fail "Enter fired no paste"
[[ $(field "$(last paste_action)" id) == "$copied" ]] ||
  fail "the top row is not the copied text: $(last paste_action)"
# The paste hides the panel and leaves the foreground where it was.
wait_events hidden 1 || fail "the paste did not hide the panel"
[[ $(field "$(last hidden)" source) == paste ]] || fail "the hide names no paste source"
[[ $(active) == "$front" ]] || fail "the paste moved the foreground ($(active))"
"$exe" --selftest-show
wait_events shown 2 || fail "no show after the paste"

# Alt+C hides and shows; the front window keeps the foreground.
xdotool key alt+c
wait_events hidden 2 || fail "Alt+C did not hide the panel"
[[ $(field "$(last hidden)" source) == hotkey ]] || fail "the hide names no hotkey source"
[[ $(active) == "$front" ]] || fail "the hide moved the foreground"
xdotool key alt+c
wait_events shown 3 || fail "Alt+C did not show the panel"
[[ $(field "$(last shown)" source) == hotkey ]] || fail "the show names no hotkey source"
[[ $(active) == "$front" ]] || fail "Alt+C took the foreground"

# The verbs of a second start.
"$exe" --selftest-hide
wait_events hidden 3 || fail "--selftest-hide did not hide the panel"
"$exe" --selftest-hide
"$exe" --selftest-toggle
wait_events shown 4 || fail "--selftest-toggle did not show the panel"
[[ $(events hidden) == 3 ]] || fail "--selftest-hide of a hidden panel did something"
"$exe" --selftest-toggle
wait_events hidden 4 || fail "--selftest-toggle did not hide the panel"
[[ $(active) == "$front" ]] || fail "the verbs moved the foreground"

# Follow the cursor at the right edge: the panel touches the edge, left of
# the cursor, its top at the cursor.
xdotool mousemove 1270 150
"$exe" --selftest-show
wait_events shown 5 || fail "no show at the right edge"
[[ $(rect "$(last shown)" target_client) == "[920,150,1280,750]" ]] ||
  fail "right-edge placement: $(rect "$(last shown)" target_client)"
wait_for sh -c "xwininfo -id $panel | grep -q 'Absolute upper-left X:  920'" ||
  fail "the panel is not at the right edge: $(xwininfo -id "$panel" | grep Absolute)"

# A click on the search field takes the keyboard; Ctrl+C stays with the
# field, Enter pastes, Escape gives the foreground back.
xdotool mousemove 1000 175 click 1
wait_events editing 1 || fail "the click did not ask for editing"
[[ $(field "$(last editing)" entered) == true ]] || fail "editing refused: $(last editing)"
wait_for sh -c "[ \"\$(xprop -root -notype _NET_ACTIVE_WINDOW | grep -o '0x[0-9a-f]*')\" = '$panel' ]" ||
  fail "editing did not make the panel the foreground"
xdotool type --delay 20 "needle"
xdotool key ctrl+a ctrl+c
wait_for sh -c '[ "$(xclip -o -selection clipboard)" = needle ]' ||
  fail "Ctrl+C in the search field did not copy its text"
pastes=$(events paste_action)
xdotool key Return
wait_events paste_action $((pastes + 1)) || fail "Enter in the search field fired no paste"
# Escape ends the editing, unless a paste of a matching row already did.
xdotool key Escape
wait_events editing_ended 1 || fail "Escape did not end editing"
wait_for sh -c "[ \"\$(xprop -root -notype _NET_ACTIVE_WINDOW | grep -o '0x[0-9a-f]*')\" = '$front' ]" ||
  fail "ending the editing did not give the foreground back"

# The search is cleared on hide: the next show lists everything again.
"$exe" --selftest-hide
wait_for sh -c "! xwininfo -id $panel | grep -q IsViewable" || fail "no hide after editing"
shows=$(events shown)
"$exe" --selftest-show
wait_events shown $((shows + 1)) || fail "no show after the search"
# Where this show put the panel is what the next start must remember. The
# hidden event's rectangle is read after the unmap, when the window manager
# may be moving the withdrawn window, so it is no reference.
last_rect=$(rect "$(last shown)" target_client)
sleep 0.3
xdotool key Return
wait_events paste_action $((pastes + 2)) || fail "no paste after the search"
[[ $(field "$(last paste_action)" id) != null ]] || fail "the search was not cleared on hide"
# The paste hides the panel.
wait_for sh -c "! xwininfo -id $panel | grep -q IsViewable" || fail "the last paste did not hide"
[[ $(field "$(last hidden)" source) == paste ]] || fail "the last hide was not the paste's"
grep -q '"clipboard"' "$app/state/window-geometry.json" || fail "the geometry was not saved"

# The next start with position "remember" opens where the panel was.
"$exe" --selftest-quit
wait_for sh -c "! kill -0 $first 2>/dev/null" || fail "--selftest-quit did not end the panel"
echo '{"clipboard":{"window":{"position":"remember"}}}' >"$app/config/settings.json"
start 2
xdotool mousemove 100 100
"$exe" --selftest-show
wait_events shown $((shows + 2)) || fail "no show after the restart"
[[ $(rect "$(last shown)" target_client) == "$last_rect" ]] ||
  fail "the remembered geometry was not used: $(rect "$(last shown)" target_client) not $last_rect"
"$exe" --selftest-quit
wait_for sh -c "! kill -0 $first 2>/dev/null" || fail "--selftest-quit did not end the second start"

# A panel window that cannot be created ends the start with status 1.
unset SKELVORAN_SELFTEST SKELVORAN_PROBE_LOG
export XDG_DATA_HOME=$root/failing XDG_RUNTIME_DIR=$root/run2
mkdir -m 700 "$XDG_RUNTIME_DIR"
status=0
QT_QPA_PLATFORM=offscreen timeout 20 "$exe" >/dev/null 2>&1 || status=$?
[[ $status == 1 ]] || fail "a start without its panel window ended with $status"
grep -q "ERROR.*the panel could not be created: the panel is not an X11 window" \
  "$XDG_DATA_HOME"/com.gwenlarch.skelvoran/logs/Skelvoran.log || fail "no ERROR line of the panel"
echo "panel show, hide, Alt+C, placement, editing, geometry and failing start: ok"
