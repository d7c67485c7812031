#!/usr/bin/env bash
# Dragging an item out of the panel of the Windows program under Wine, as a
# user does, into another Windows program: a Qt window that takes drops
# (sv_drop_target, a Windows program of its own beside the deploy folder's
# Qt) is the application in front; Alt+C shows the panel over it, and the
# text item dragged from its row with the mouse lands there through OLE's
# DoDragDrop; Escape typed during a drag cancels it and leaves the panel
# shown; a drag brought back onto the panel's search field is refused by the
# panel; released over a process that the self-test does not allow, a drag
# is cancelled by the drop guard. Every drag leaves its report in the probe
# log and the log.
# (Wine's own programs take no text drop: its RichEdit, wordpad's editor,
# registers no OLE drop target, and notepad takes files only.)
# SV_SCREENSHOTS=<folder> keeps a picture of a drag in progress there.
# Arguments: the build folder (its deploy_programs built), the folder that
# keeps the Wine prefix between runs, the drop target's executable.
set -euo pipefail
build=$1
state=$2
drop_target_exe=$3
source "$(dirname "$0")/desktop_test_lib.sh"
source "$(dirname "$0")/wine_test_lib.sh"

install_deploy "$build"
# Beside the deploy folder's Qt DLLs and platform plugin.
cp "$drop_target_exe" "$deploy/"
start_wine_desktop "$state/prefix"
fresh_data_folders '{"appearance":{"language":"en-US"},"onboarding":{"completed":true}}' \
  com.gwenlarch.skelvoran.selftest-platform

fail_details() {
  echo "--- drop target:"; cat "$root/drops.log"
  echo "--- program:"; grep -E 'drag|ERROR|WARN' "$root/program.out" | tail -20
}
run() { SKELVORAN_SELFTEST=1 SKELVORAN_PROBE_LOG=$(windows_path "$SKELVORAN_PROBE_LOG") "$wine" "$exe" "$@"; }
shot() { [[ -z ${SV_SCREENSHOTS:-} ]] || import -window root "$SV_SCREENSHOTS/$1.png"; }
# The drop target's report, without the carriage returns of a Windows
# console program.
drop_lines() { tr -d '\r' <"$root/drops.log"; }
drops() { drop_lines | grep -c '^drop ' || true; }
# Waits until drag number $1 has begun, or for its report.
begun() { wait_events drag_started "$1" || fail "drag $1 did not begin"; }
finished() { wait_events drag_finished "$1" || fail "drag $1 did not finish"; }

# The drop target in front, on the left of the screen.
"$wine" "$deploy/sv_drop_target.exe" drop-target 40 150 400 300 >"$root/drops.log" 2>&1 &
started+=("$!")
wait_up_to 60 grep -q '^ready' "$root/drops.log" || fail "the drop target did not start"
target=$(xdotool search --sync --name '^drop-target$' | head -1)
target=$(hex "$target")
target_active() {
  [[ $(active) == "$target" ]] && return 0
  xdotool windowactivate "$target" >/dev/null 2>&1 || true
  return 1
}
wait_for target_active || fail "the drop target did not come to the front"

# The platform self-test lets a drag drop over the drop target and the
# program itself only.
export SKELVORAN_DRAG_ALLOW=$(drop_lines | sed -n 's/^ready //p')
export SKELVORAN_PROBE_LOG=$root/probe.log
run --selftest-platform --selftest-ui-panel --selftest-real-clipboard >"$root/program.out" 2>&1 &
program=$!
started+=("$program")
wait_up_to 60 test -f "$SKELVORAN_PROBE_LOG" || fail "no probe log"
wait_up_to 60 wait_events ready 1 || fail "the panel did not get ready"
printf 'dragged out of the panel' | xclip -selection clipboard
wait_for grep -q '"name":"ClipboardUpserted"' "$SKELVORAN_PROBE_LOG" ||
  fail "the text copied with xclip was not captured"

# The panel opens at the cursor, on the right of the drop target.
wait_for target_active || fail "the drop target lost the foreground"
xdotool mousemove 700 150
alt_c
wait_events shown 1 || fail "Alt+C did not show the panel"
sleep 0.5
IFS=, read -r left top right _ <<<"$(element_rect clipboard-list)"
row_x=$(((left + right) / 2)) row_y=$((top + 30))
IFS=, read -r search_left search_top search_right search_bottom <<<"$(element_rect clipboard-search)"
[[ -n $search_bottom ]] || fail "the search field is not shown"

# A drop on the target: the text arrives there, as a copy.
drag_to $row_x $row_y 240 300
begun 1
shot drag-out
xdotool mouseup 1
finished 1
report=$(last drag_finished)
[[ $(field "$(last drag_started)" kind) == text ]] || fail "not a text drag: $(last drag_started)"
[[ $(field "$report" result) == Dropped && $(field "$report" effect) == 1 ]] ||
  fail "not dropped as a copy: $report"
(($(field "$report" returned) > $(field "$report" started))) || fail "the drag took no time: $report"
# The panel never took the focus from the application in front.
[[ $(field "$report" activations) == 0 ]] || fail "the panel was activated: $report"
wait_for grep -q '^end' "$root/drops.log" || fail "the target got no drop"
drop_lines | grep -qx 'text dragged out of the panel' || fail "the target got another text"
drop_lines | grep -q '^drop .*text/plain' || fail "no plain text offered"
grep -q 'drag-out finished: DragReport { result: Dropped, effect: 1' "$root/program.out" ||
  fail "the drop was not logged"

# Escape typed during a drag reaches the drag, not the panel: the drag is
# cancelled with the time of the key, and the panel stays shown.
drag_to $row_x $row_y 240 300
begun 2
sleep 0.2
xdotool key Escape
sleep 0.3
xdotool mouseup 1
finished 2
report=$(last drag_finished)
[[ $(field "$report" result) == Cancelled ]] || fail "Escape did not cancel: $report"
[[ $(field "$report" cancel_requested) != null ]] || fail "the cancel carries no Escape time: $report"
[[ $(drops) == 1 ]] || fail "the cancelled drag dropped"
[[ $(events hidden) == 0 ]] || fail "Escape during the drag hid the panel"

# Out of the panel and back onto its own search field: refused there (the
# field would take text from any other drag).
drag_to $row_x $row_y 240 300
begun 3
for point in "400 200" "$((search_left - 20)) $search_top" \
  "$(((search_left + search_right) / 2)) $(((search_top + search_bottom) / 2))"; do
  xdotool mousemove $point
  sleep 0.2
done
xdotool mouseup 1
finished 3
[[ $(field "$(last drag_finished)" result) == Refused ]] ||
  fail "the panel took its own drag: $(last drag_finished)"
[[ $(drops) == 1 ]] || fail "the refused drag dropped on the target"
! grep -q 'self-drop filter not installed' "$root/program.out" ||
  fail "the panel went without its self-drop filter"

# Released over a process that the self-test does not allow (the Wine
# desktop's, beyond every window): the drop guard cancels the drag.
drag_to $row_x $row_y 1100 700
begun 4
xdotool mouseup 1
finished 4
[[ $(field "$(last drag_finished)" result) == Cancelled ]] ||
  fail "the drop guard let a drag end over a process it does not allow: $(last drag_finished)"
grep -q 'selftest drop guard: released over process [0-9]*, which is not allowed; cancelled' \
  "$root/program.out" || fail "the drop guard's refusal was not logged"
[[ $(drops) == 1 ]] || fail "the guarded drag dropped on the target"

run --selftest-quit
wait_for sh -c "! kill -0 $program 2>/dev/null" || fail "--selftest-quit did not end the program"
echo "Wine: drag-out through OLE to another Windows program, Escape cancel and the panel's refusal: ok"
