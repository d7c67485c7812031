#!/usr/bin/env bash
# Dragging a files item out of the panel as real processes under a private X
# display with openbox: a drop on a Qt window delivers the paths that still
# exist, in the item's order; Escape during the drag cancels it; a drag
# brought back onto the panel's own search field is refused there. Around it
# the "general.autoStart" setting writes a valid XDG autostart entry at one
# start and removes it at the next.
set -euo pipefail
exe=$1
drop_target=$2
source "$(dirname "$0")/../../platform/desktop_test_lib.sh"
fail_details() { echo "--- drop target:"; cat "$root/drops.log"; echo "--- out:"; tail -20 "$root/out.log"; }
drops() { grep -c '^drop ' "$root/drops.log" || true; }

start_desktop
export HOME=$root/home XDG_RUNTIME_DIR=$root/run XDG_DATA_HOME=$root/data SKELVORAN_SELFTEST=1
export SKELVORAN_PROBE_LOG=$root/probe.log
unset XDG_CONFIG_HOME
mkdir -p "$HOME" "$root/files" && mkdir -m 700 "$XDG_RUNTIME_DIR"
app=$XDG_DATA_HOME/com.gwenlarch.skelvoran.selftest-platform/dev
entry=$HOME/.config/autostart/com.gwenlarch.skelvoran.selftest-platform.desktop
mkdir -p "$app/config"
echo '{"general":{"autoStart":true}}' >"$app/config/settings.json"
printf 'b' >"$root/files/b c.txt"
printf 'a' >"$root/files/a.txt"
printf 'g' >"$root/files/gone.txt"

"$drop_target" drop-target 800 150 400 400 >"$root/drops.log" 2>&1 & started+=("$!")
wait_for grep -q '^ready' "$root/drops.log" || fail "the drop target did not start"

"$exe" --selftest-platform --selftest-ui-panel --selftest-real-clipboard >>"$root/out.log" 2>&1 & first=$!
started+=("$first")
wait_events ready 1 || fail "the panel did not get ready"
# The start applies the setting a few steps after the panel is ready.
wait_for test -f "$entry" || fail "autoStart on wrote no autostart entry"
desktop-file-validate "$entry" || fail "the autostart entry is not valid"
grep -qx "Exec=$(readlink -f "$exe") --auto-launch" "$entry" || fail "the entry does not start this program: $(cat "$entry")"
printf 'file://%s\nfile://%s\nfile://%s\n' "$root/files/b%20c.txt" "$root/files/gone.txt" \
  "$root/files/a.txt" | xclip -selection clipboard -t text/uri-list
wait_for grep -q ClipboardUpserted "$SKELVORAN_PROBE_LOG" || fail "the file list was not captured"
rm "$root/files/gone.txt"

# The panel opens at the cursor: 360 x 600 at (200, 100); its first row is
# below the search field and the group bar.
xdotool mousemove 200 100
"$exe" --selftest-show || fail "--selftest-show did not hand over"
wait_events shown 1 || fail "--selftest-show showed nothing"
sleep 0.5
row_x=350 row_y=230

# A drop on the target: the existing paths, in order.
drag_to $row_x $row_y 1000 350
xdotool mouseup 1
wait_events drag_finished 1 || fail "the first drag did not finish"
[[ $(field "$(last drag_finished)" result) == Dropped ]] || fail "not dropped: $(last drag_finished)"
[[ $(field "$(last drag_started)" kind) == files ]] || fail "not a files drag: $(last drag_started)"
wait_for grep -q '^end' "$root/drops.log" || fail "the target got no drop"
mapfile -t urls < <(grep '^url ' "$root/drops.log" | cut -c5-)
[[ ${#urls[@]} == 2 && ${urls[0]} == "$root/files/b c.txt" && ${urls[1]} == "$root/files/a.txt" ]] ||
  fail "the dropped paths are not the existing ones in order: ${urls[*]}"
grep -q '^drop .*text/uri-list' "$root/drops.log" || fail "no text/uri-list offered"
grep -q "^text $root/files/b c.txt" "$root/drops.log" || fail "no text/plain;charset=utf-8 offered"

# Escape while over the target cancels the drag; nothing is dropped.
drag_to $row_x $row_y 1000 350
xdotool key Escape
sleep 0.3
xdotool mouseup 1
wait_events drag_finished 2 || fail "the cancelled drag did not finish"
[[ $(field "$(last drag_finished)" result) == Cancelled ]] ||
  fail "Escape did not cancel: $(last drag_finished)"
[[ $(field "$(last drag_finished)" cancel_requested) != null ]] ||
  fail "the cancel carries no Escape time: $(last drag_finished)"
[[ $(drops) == 1 ]] || fail "the cancelled drag dropped"

# Out of the panel and back onto its search field: refused there.
drag_to $row_x $row_y 700 300
for point in "600 200" "400 140" "300 125"; do
  xdotool mousemove $point
  sleep 0.15
done
xdotool mouseup 1
wait_events drag_finished 3 || fail "the drag back onto the panel did not finish"
[[ $(field "$(last drag_finished)" result) == Refused ]] ||
  fail "the panel took its own drag: $(last drag_finished)"
[[ $(drops) == 1 ]] || fail "the refused drag dropped on the target"

"$exe" --selftest-quit
wait_for sh -c "! kill -0 $first 2>/dev/null" || fail "--selftest-quit did not end the program"

# Switched off (after the onboarding, so the setting is the user's): removed.
echo '{"general":{"autoStart":false},"onboarding":{"completed":true}}' >"$app/config/settings.json"
"$exe" --selftest-platform --selftest-ui-panel >>"$root/out.log" 2>&1 & first=$!
started+=("$first")
wait_events ready 2 || fail "the second start did not get ready"
wait_for sh -c "! test -e '$entry'" || fail "autoStart off left the autostart entry"
"$exe" --selftest-quit
wait_for sh -c "! kill -0 $first 2>/dev/null" || fail "--selftest-quit did not end the second start"
echo "drag-out to a Qt window, Escape cancel, refusal on the panel and the autostart entry: ok"
