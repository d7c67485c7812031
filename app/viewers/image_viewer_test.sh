#!/usr/bin/env bash
# The image viewer as real processes under a private X display with openbox
# and the text-recognition extension installed: four pictures copied with
# xclip are captured; with an xterm in front, Shift+Space on the panel's
# first row opens the viewer on it, active and with the keyboard; its keys
# work as xdotool types them ("r", "plus", "0", "Right", "ctrl+c"), and
# Ctrl+C and the "viewer-copy" button put image/png on the CLIPBOARD; "q"
# on the QR code copies its text; the sign gets its recognised text and
# the "viewer-text" button; opening another row reuses the one window,
# whose left edge resizes it; Escape closes it and gives the foreground back
# to the xterm, and the program runs on.
set -euo pipefail
exe=$1
make_images=$2
ocr=$3
source "$(dirname "$0")/../platform/desktop_test_lib.sh"
start_desktop

qr_text="https://example.org/viewer?code=42"
mkdir "$root/images"
"$make_images" "$root/images" "$qr_text" || fail "the test pictures were not written"

# The application in front, which the viewer must give the foreground back.
xterm -geometry 80x20+40+40 -name viewer-front -e sh -c 'sleep 600' >/dev/null 2>&1 &
started+=("$!")
wait_for some_window_active viewer-front || fail "the xterm is not active"
front=$(active)

export HOME=$root/home XDG_RUNTIME_DIR=$root/run XDG_DATA_HOME=$root/data SKELVORAN_SELFTEST=1
export SKELVORAN_PROBE_LOG=$root/probe.log
mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
# Text recognition installed as the program finds it in its data directory.
extensions=$XDG_DATA_HOME/com.gwenlarch.skelvoran.selftest-platform/dev/extensions
mkdir -p "$extensions/ocr/1.0.0"
cp "$ocr" "$extensions/ocr/1.0.0/skelvoran-ext-ocr"
echo '{"ocr": {"version": "1.0.0", "protocol": 2, "enabled": true}}' >"$extensions/installed.json"

"$exe" --selftest-platform --selftest-ui-panel --selftest-real-clipboard >>"$root/out.log" 2>&1 &
program=$!
started+=("$program")
wait_events ready 1 || fail "the panel did not get ready"
fail_details() {
  grep -E '"event":"(viewer|element|hook_key)"' "$SKELVORAN_PROBE_LOG" | tail -4
  tail -5 "$root/out.log"
}

# The rows, newest first: photo, second, qr, sign.
copies=0
copy_png() {
  xclip -selection clipboard -t image/png -i "$root/images/$1"
  copies=$((copies + 1))
  wait_for sh -c "[ \$(grep -c '\"name\":\"ClipboardUpserted\"' '$SKELVORAN_PROBE_LOG') -ge $copies ]" ||
    fail "the copy of $1 was not captured"
}
for picture in sign.png qr.png second.png photo.png; do copy_png "$picture"; done
[[ $(active) == "$front" ]] || fail "the xterm lost the foreground to the copies"

in_front() { [[ $(active) == "$1" ]]; }
# The last "viewer" line and one of its fields.
viewer() { last viewer; }
viewer_field() { field "$(viewer)" "$1"; }
viewer_has() { viewer | grep -q "$1"; }
viewer_window() { hex "$(viewer_field window)"; }

# Shift+Space belongs to Space Preview, which is off by default: it is
# switched on first.
updates=$(grep -c '"name":"SettingsUpdated"' "$SKELVORAN_PROBE_LOG" || true)
"$exe" '--selftest-settings={"clipboard":{"preview":{"spaceEnabled":true}}}'
wait_for sh -c "[ \$(grep -c '\"name\":\"SettingsUpdated\"' '$SKELVORAN_PROBE_LOG') -gt $updates ]" ||
  fail "Space Preview was not switched on"

# Shift+Space on the first row opens the viewer on the photo.
"$exe" --selftest-show
wait_events shown 1 || fail "the panel did not show"
xdotool key shift+space
wait_events viewer 1 || fail "Shift+Space opened no viewer"
wait_for viewer_has '"status":"shown"' || fail "the photo was not shown"
viewer_has '"title":"1600 × 1000 · PNG · ' || fail "the title names no photo: $(viewer)"
viewer_has '"index":0,"count":4' || fail "the viewer is not on the first of four: $(viewer)"
window=$(viewer_window)
wait_for in_front "$window" || fail "the viewer is not active ($(active), not $window)"
wait_events hidden 1 || fail "the panel stayed"

# Its keys as the desktop types them.
xdotool key r
wait_for viewer_has '"title":"1000 × 1600 ·' || fail "r did not turn the picture: $(viewer)"
wait_for viewer_has '"rotation":1' || fail "r did not turn the picture: $(viewer)"
fitted=$(viewer_field scale)
xdotool key plus
wait_for sh -c "grep '\"event\":\"viewer\"' '$SKELVORAN_PROBE_LOG' | tail -1 | grep -q '\"fit\":false'" ||
  fail "plus did not zoom in: $(viewer)"
[[ $(viewer_field scale) != "$fitted" ]] || fail "plus left the scale at $fitted"
xdotool key 0
wait_for viewer_has '"fit":true' || fail "0 did not fit: $(viewer)"
[[ $(viewer_field scale) == "$fitted" ]] || fail "0 fitted at $(viewer_field scale), not $fitted"

# Ctrl+C copies the picture.
echo -n "not a picture" | xclip -selection clipboard
wait_for sh -c "xclip -o -selection clipboard | grep -q 'not a picture'" || fail "xclip did not copy"
xdotool key ctrl+c
wait_for sh -c "xclip -o -selection clipboard -t TARGETS | grep -qx image/png" ||
  fail "Ctrl+C put no image/png on the CLIPBOARD"

# Right shows the second picture in the same window.
xdotool key Right
wait_for viewer_has '"index":1' || fail "Right did not move on: $(viewer)"
wait_for viewer_has '"title":"1200 × 800 · PNG · [^"]* · 2 / 4"' || fail "the second title: $(viewer)"
[[ $(viewer_window) == "$window" ]] || fail "Right opened another window"

# The copy button, clicked where the program says it is.
echo -n "not a picture either" | xclip -selection clipboard
wait_for sh -c "xclip -o -selection clipboard | grep -q 'either'" || fail "xclip did not copy"
elements=$(events element)
"$exe" --selftest-element=viewer-copy
wait_events element $((elements + 1)) || fail "no element report"
copy_rect=$(rect "$(last element)" rect)
[[ $copy_rect != "" && $copy_rect != null ]] || fail "viewer-copy is not on screen: $(last element)"
IFS=, read -r left top right bottom <<<"$(tr -d '[]' <<<"$copy_rect")"
xdotool mousemove $(((left + right) / 2)) $(((top + bottom) / 2)) click 1
wait_for sh -c "xclip -o -selection clipboard -t TARGETS | grep -qx image/png" ||
  fail "viewer-copy put no image/png on the CLIPBOARD"

# The QR code's text.
xdotool key Right
wait_for viewer_has '"index":2' || fail "Right did not reach the QR code: $(viewer)"
wait_for viewer_has '"status":"shown"' || fail "the QR code was not shown: $(viewer)"
xdotool key q
wait_for sh -c "[ \"\$(xclip -o -selection clipboard)\" = '$qr_text' ]" ||
  fail "q copied '$(xclip -o -selection clipboard 2>/dev/null)', not the QR code's text"

# The sign's recognised text, once recognition has stored it.
xdotool key Right
wait_for viewer_has '"index":3' || fail "Right did not reach the sign: $(viewer)"
wait_up_to 60 viewer_has '"text":true' || fail "the sign got no recognised text: $(viewer)"
elements=$(events element)
"$exe" --selftest-element=viewer-text
wait_events element $((elements + 1)) || fail "no element report"
[[ $(rect "$(last element)" rect) != "" ]] || fail "viewer-text is not shown: $(last element)"
xdotool key t
wait_for viewer_has '"show_text":true,"highlights":1,' || fail "t did not highlight the line: $(viewer)"
# A double click on the line, in the middle of the sign, takes it whole.
elements=$(events element)
"$exe" --selftest-element=viewer-stage
wait_events element $((elements + 1)) || fail "no element report"
IFS=, read -r left top right bottom <<<"$(rect "$(last element)" rect | tr -d '[]')"
xdotool mousemove $(((left + right) / 2)) $(((top + bottom) / 2)) click --repeat 2 --delay 80 1
wait_for viewer_has '"selection":\[0,13\]' || fail "the double click did not select the line: $(viewer)"
xdotool key ctrl+c
wait_for sh -c "[ \"\$(xclip -o -selection clipboard)\" = 'Exit 13 ahead' ]" ||
  fail "Ctrl+C copied '$(xclip -o -selection clipboard 2>/dev/null)', not the recognised text"
# Escape first clears the selection.
xdotool key Escape
wait_for viewer_has '"selection":null' || fail "Escape did not clear the selection: $(viewer)"

# Another row from the panel reuses the window. The texts copied since
# (xclip's and the viewer's) lie above the pictures: the second picture is
# the row after the photo.
"$exe" --selftest-count
wait_events count 1 || fail "no count"
downs=$(($(field "$(last count)" total) - 4 + 1))
shows=$(events shown)
"$exe" --selftest-show
wait_events shown $((shows + 1)) || fail "the panel did not show again"
keys=$(grep -c '"key":"down","phase":"Down"' "$SKELVORAN_PROBE_LOG" || true)
for _ in $(seq "$downs"); do xdotool key Down; done
wait_for sh -c "[ \$(grep -c '\"key\":\"down\",\"phase\":\"Down\"' '$SKELVORAN_PROBE_LOG') -ge $((keys + downs)) ]" ||
  fail "the Down keys did not reach the panel"
xdotool key shift+space
wait_for viewer_has '"index":1,"count":' || fail "the second row was not opened: $(viewer)"
[[ $(viewer_window) == "$window" ]] || fail "a second viewer window was opened"
[[ $(xdotool search --name ' · PNG · ' | wc -l) == 1 ]] || fail "more than one viewer window"
wait_for in_front "$window" || fail "the reused viewer is not active ($(active))"

# The frameless window is resized from its left edge.
width_of() { xwininfo -id "$1" | awk '/Width:/ {print $2}'; }
wide=$(width_of "$window")
elements=$(events element)
"$exe" --selftest-element=viewer-stage
wait_events element $((elements + 1)) || fail "no element report"
IFS=, read -r left top right bottom <<<"$(rect "$(last element)" rect | tr -d '[]')"
middle=$(((top + bottom) / 2))
narrower() { [[ $(width_of "$window") -lt $wide ]]; }
# The window manager takes the drag over once it has the request: the
# pointer goes on moving until the window follows.
xdotool mousemove $((left + 2)) "$middle" mousedown 1
for step in $(seq 10 10 300); do
  xdotool mousemove $((left + step)) "$middle"
  narrower && break
done
xdotool mouseup 1
wait_for narrower || fail "a drag on the left edge did not resize the window ($(width_of "$window") wide)"

# Escape closes it; the xterm is in front again.
xdotool key Escape
wait_for sh -c "! xwininfo -id $window 2>/dev/null | grep -q IsViewable" || fail "Escape did not close"
wait_for in_front "$front" ||
  fail "the foreground did not go back to the xterm ($(active), not $front)"

# The program runs on without a window on screen. (Were it gone, the
# launch would start a program of its own, which the time limit ends.)
counts=$(events count)
timeout 20 "$exe" --selftest-count || true
wait_events count $((counts + 1)) || fail "the program did not answer after the viewer closed"
kill -0 "$program" 2>/dev/null || fail "closing the viewer ended the program"
"$exe" --selftest-quit
wait_for sh -c "! kill -0 $program 2>/dev/null" || fail "--selftest-quit did not end the program"
echo "image viewer: all checks passed"
