#!/usr/bin/env bash
# The panel's own move and resize drag as real processes under a private X
# display with openbox: a drag on the caption moves the panel by exactly the
# pointer's distance, the left border widens it leftwards and stops at the
# minimum width rightwards, presses on the search field and on a row leave
# the window where it is, the moved geometry is what a hide saves, and the
# window in front keeps _NET_ACTIVE_WINDOW all along. SHOT=<file> keeps a
# screenshot with the pointer on a border.
set -euo pipefail
exe=$1
source "$(dirname "$0")/../../platform/desktop_test_lib.sh"
# The panel's rectangle as "left top width height".
geometry() {
  xwininfo -id "$panel" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4}
    /Width:/{w=$2} /Height:/{h=$2} END{print x, y, w, h}'
}
# Waits until the panel's rectangle is $1.
wait_geometry() { wait_for sh -c "[ \"\$(xwininfo -id $panel | awk '/Absolute upper-left X/{x=\$4} /Absolute upper-left Y/{y=\$4} /Width:/{w=\$2} /Height:/{h=\$2} END{print x, y, w, h}')\" = '$1' ]"; }
# A left-button drag from ($1,$2) to ($3,$4) in a few steps.
drag() {
  xdotool mousemove "$1" "$2"
  sleep 0.1
  xdotool mousedown 1
  sleep 0.1
  local step
  for step in 1 2 3; do
    xdotool mousemove $(($1 + ($3 - $1) * step / 4)) $(($2 + ($4 - $2) * step / 4))
    sleep 0.05
  done
  xdotool mousemove "$3" "$4"
  sleep 0.1
  xdotool mouseup 1
  sleep 0.2
}
front_kept() { [[ $(active) == "$front" ]] || fail "$1 took the foreground ($(active))"; }

start_desktop

start_front_window front-window xmessage -geometry 300x100+900+650 -name front-window front

export HOME=$root/home XDG_RUNTIME_DIR=$root/run XDG_DATA_HOME=$root/data SKELVORAN_SELFTEST=1
export SKELVORAN_PROBE_LOG=$root/probe.log
mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
app=$XDG_DATA_HOME/com.gwenlarch.skelvoran.selftest-platform/dev

"$exe" --selftest-platform --selftest-ui-panel --selftest-real-clipboard >>"$root/out.log" 2>&1 & first=$!
started+=("$first")
wait_events ready 1 || fail "the panel did not get ready"
panel=$(hex "$(field "$(last ready)" hwnd)")
echo "a row to press on" | xclip -selection clipboard
wait_for grep -q ClipboardUpserted "$SKELVORAN_PROBE_LOG" || fail "the copy was not captured"

# The panel opens at the cursor: 360 x 600 at (200, 100).
xdotool mousemove 200 100
"$exe" --selftest-show || fail "--selftest-show did not hand over"
wait_events shown 1 || fail "--selftest-show showed nothing"
wait_geometry "200 100 360 600" || fail "the panel is not at the cursor: $(geometry)"
sleep 0.3

# The caption: the header's margin below the search field (the field is
# 8 px from the top and about 30 px high; the band is 6 px).
read -r x y w h < <(geometry)
caption_y=$((y + 8 + 30 + 2))
drag $((x + 100)) "$caption_y" $((x + 100 + 137)) $((caption_y + 61))
wait_geometry "337 161 360 600" || fail "the caption drag did not move by (137, 61): $(geometry)"
front_kept "the caption drag"

# The left border widens the panel leftwards; rightwards it stops at the
# minimum width of 280, with the right edge where it was.
drag 339 400 239 400
wait_geometry "237 161 460 600" || fail "the left border did not widen the panel: $(geometry)"
front_kept "the border drag"
drag 239 400 639 400
wait_geometry "417 161 280 600" || fail "the left border went below the minimum: $(geometry)"
front_kept "the shrinking drag"

# The bottom-right corner sizes both ways.
drag $((417 + 278)) $((161 + 598)) $((417 + 278 + 40)) $((161 + 598 - 20))
wait_geometry "417 161 320 580" || fail "the corner drag: $(geometry)"

# Presses on a row and on the search field keep their meaning and leave the
# window in place.
before=$(geometry)
# The first row stands below the header and the group bar.
drag $((417 + 150)) $((161 + 120)) $((417 + 250)) $((161 + 220))
[[ $(geometry) == "$before" ]] || fail "a press on a row moved the panel: $(geometry)"
front_kept "the press on a row"

# The resize cursor over a border.
xdotool mousemove 419 400
sleep 0.3
if [[ -n ${SHOT:-} ]]; then import -window root "$SHOT"; fi

drag $((417 + 100)) $((161 + 20)) $((417 + 300)) $((161 + 120))
[[ $(geometry) == "$before" ]] || fail "a press on the search field moved the panel: $(geometry)"
# Escape in the search field, with no group or kind to leave, hides the
# panel and gives the foreground back.
xdotool key Escape
wait_events hidden 1 || fail "Escape in the search field did not hide the panel"
[[ $(field "$(last hidden)" source) == ui ]] || fail "the hide was not Escape's: $(last hidden)"
wait_for sh -c "[ \"\$(xprop -root -notype _NET_ACTIVE_WINDOW | grep -o '0x[0-9a-f]*')\" = '$front' ]" ||
  fail "the foreground did not come back after the search field"

# The hide saves the dragged geometry.
[[ $(rect "$(last hidden)" window_rect) == "[417,161,737,741]" ]] ||
  fail "the hide does not see the dragged geometry: $(rect "$(last hidden)" window_rect)"
wait_for grep -q '"clipboard"' "$app/state/window-geometry.json" || fail "no geometry saved"
grep -q '"x": *417' "$app/state/window-geometry.json" ||
  fail "the saved geometry is not the dragged one: $(cat "$app/state/window-geometry.json")"
"$exe" --selftest-quit
wait_for sh -c "! kill -0 $first 2>/dev/null" || fail "--selftest-quit did not end the panel"
echo "panel caption drag, border resize, minimum, content presses and saved geometry: ok"
