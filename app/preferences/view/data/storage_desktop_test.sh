#!/usr/bin/env bash
# Moving the data directory as a real process under a private X display with
# openbox: the data page's "storage-change" opens the folder dialog, driven
# by xdotool to a new folder; the database moves there, the manifest names
# it and the old place keeps no database. A second change then goes back
# through "storage-reset" and its confirmation.
set -euo pipefail
exe=$1
source "$(dirname "$0")/../../../platform/desktop_test_lib.sh"
fail_details() { grep -E "storage|preferences|ERROR|WARN" "$root/out.log" | tail -8; }
start_desktop 1920x1200x24

export HOME=$root/home XDG_RUNTIME_DIR=$root/run XDG_DATA_HOME=$root/data
mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
identifier=com.gwenlarch.skelvoran.selftest-platform
default_dir=$XDG_DATA_HOME/$identifier/dev
mkdir -p "$default_dir/config"
echo '{"appearance":{"language":"en-US"},"onboarding":{"completed":true}}' \
  >"$default_dir/config/settings.json"
target=$root/picked
mkdir -p "$target"
moved=$target/SkelvoranData/dev

export SKELVORAN_PROBE_LOG=$root/probe.log
SKELVORAN_SELFTEST=1 SV_PREFERENCES_TAB=overview "$exe" --selftest-platform \
  >>"$root/out.log" 2>&1 & app=$!
started+=("$app")
wait_events ready 1 || fail "the start did not get ready"
alt_x_opens() { xdotool key alt+x; wait_up_to 1 sh -c "xdotool search --name '^Preferences\$' >/dev/null"; }
wait_up_to 60 alt_x_opens || fail "Alt+X opened no preferences window"
shown_on_screen() { [[ -n $(element "$1") ]]; }
# The overview stands above the data-directory row: the wheel scrolls the
# page until the element lies inside the window.
scroll_to() {
  local left top right bottom window X Y WIDTH HEIGHT SCREEN
  window=$(xdotool search --name '^Preferences$' | head -1)
  eval "$(xdotool getwindowgeometry --shell "$window")"
  for _ in $(seq 1 30); do
    IFS=, read -r left top right bottom <<<"$(element "$1")"
    [[ -n $bottom ]] && ((top >= Y && bottom <= Y + HEIGHT)) && return 0
    xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 5 click 5 click 5
    sleep 0.3
  done
  fail "$1 stays outside the window"
}
wait_for shown_on_screen storage-change || fail "the data page shows no storage-change"
[[ -f $default_dir/db/clipboard.db ]] || fail "no database in the default directory"

scroll_to storage-change
click_element storage-change
picker() { xdotool search --onlyvisible --name '^Choose New Data Directory Location$' 2>/dev/null | head -1; }
wait_for sh -c "xdotool search --onlyvisible --name '^Choose New Data Directory Location\$' >/dev/null 2>&1" ||
  fail "no folder dialog opened"
dialog=$(picker)
xdotool windowactivate --sync "$dialog" key --clearmodifiers ctrl+a
xdotool type --delay 20 "$target"
xdotool key --clearmodifiers Return
wait_up_to 20 test -f "$moved/db/clipboard.db" || fail "the database did not move to $moved"
wait_for sh -c "grep -qF '$moved' '$default_dir/storage.json'" ||
  fail "the manifest does not name the new place: $(cat "$default_dir/storage.json")"
wait_for sh -c "[ ! -e '$default_dir/db/clipboard.db' ]" || fail "the old database was left behind"

# Back to the default directory through the reset and its confirmation.
wait_for shown_on_screen storage-reset || fail "the row shows no storage-reset after the move"
scroll_to storage-reset
click_element storage-reset
wait_for shown_on_screen sv-confirm-ok || fail "the reset asked nothing"
click_element sv-confirm-ok
wait_up_to 20 test -f "$default_dir/db/clipboard.db" || fail "the database did not come back"
wait_for sh -c "[ ! -e '$moved' ]" || fail "the custom copy was left behind"

SKELVORAN_SELFTEST=1 "$exe" --selftest-quit || fail "--selftest-quit did not hand over"
wait_for sh -c "! kill -0 $app 2>/dev/null" || fail "--selftest-quit did not end the start"
echo "data directory: moved through the folder dialog and reset to the default: ok"
