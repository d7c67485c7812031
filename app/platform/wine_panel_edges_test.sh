#!/usr/bin/env bash
# The panel of the Windows program shown against each edge of the screen,
# under Wine on a private display with openbox and notepad in front. The
# panel follows the cursor, which sits in each corner and at the middle of
# the bottom edge in turn, so its client area lies against the screen's
# edges and its frame past them. openbox keeps a window's frame inside the
# screen as it maps it; the program places the panel again, so its X window
# ends where the program placed it, and no show logs that the panel is not
# where it was placed.
# Arguments: the build folder (its deploy_programs built), the folder that
# keeps the Wine prefix between runs.
set -euo pipefail
build=$1
state=$2
source "$(dirname "$0")/desktop_test_lib.sh"
source "$(dirname "$0")/wine_test_lib.sh"

install_deploy "$build"
start_wine_desktop "$state/prefix"
fresh_data_folders '{"appearance":{"language":"en-US"},"onboarding":{"completed":true}}' \
  com.gwenlarch.skelvoran.selftest-platform
export SKELVORAN_PROBE_LOG=$root/probe.log
run() { SKELVORAN_SELFTEST=1 SKELVORAN_PROBE_LOG=$(windows_path "$SKELVORAN_PROBE_LOG") "$wine" "$exe" "$@"; }
misplaced() { grep -F "differs from the target" "$root/program.out"; }
fail_details() { misplaced | tail -3; }

start_notepad
run --selftest-platform --selftest-ui-panel >"$root/program.out" 2>&1 &
started+=("$!")
wait_up_to 120 wait_events ready 1 || fail "the self-test start did not get ready"

# Where the X window of the shown panel is: "left,top,right,bottom".
x_window_rect() {
  local window
  window=$(xdotool search --onlyvisible --classname skelvoran.exe 2>/dev/null | tail -1)
  [[ -n $window ]] || return 0
  xwininfo -id "$window" | awk '/Absolute upper-left X/ { x = $4 } /Absolute upper-left Y/ { y = $4 }
    /Width:/ { w = $2 } /Height:/ { h = $2 } END { print x "," y "," x + w "," y + h }'
}
shows=0
for corner in "0 0" "1279 0" "0 799" "1279 799" "640 799"; do
  # shellcheck disable=SC2086 # the two coordinates
  xdotool mousemove $corner
  run --selftest-show || fail "--selftest-show did not hand over"
  shows=$((shows + 1))
  wait_up_to 30 wait_events shown "$shows" || fail "the show at $corner did not happen"
  placed=$(rect "$(last shown)" window_rect | tr -d '[]')
  at_place() { [[ $(x_window_rect) == "$placed" ]]; }
  wait_up_to 5 at_place || fail "the panel shown at $corner is at $(x_window_rect), placed at $placed"
  # The check of the place runs once the first frame is up.
  sleep 1
  ! misplaced >/dev/null || fail "the show at $corner logged a misplaced panel"
  run --selftest-hide || fail "--selftest-hide did not hand over"
  wait_up_to 30 wait_events hidden "$shows" || fail "the panel shown at $corner did not hide"
done
echo "Wine panel at the screen's edges: placed where the client area belongs, no misplacement logged: ok"
