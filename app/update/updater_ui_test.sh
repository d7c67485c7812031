#!/usr/bin/env bash
# "--selftest-updater-ui" as real processes under a private X display with
# openbox: a start opens the update window; a second start hands the switch
# to the first, which shows the sample release "9.9.9-selftest" in the one
# window "Software Update" of 520 x 392 that holds _NET_ACTIVE_WINDOW; a
# third start, after another window took the front, raises the same window.
# Under SV_GALLERY_LANG=zh-CN the window is "软件更新" with the Chinese
# notes. "Remind Me Later" (update-later) closes it.
set -euo pipefail
exe=$1
here=$(dirname "$0")
source "$here/../platform/desktop_test_lib.sh"
declare -A pids
fail_details() {
  for log in "$root"/*.stderr; do
    [[ -f $log ]] && grep -E "update|ERROR|WARN" "$log" | tail -8
  done
}
start_desktop

export HOME=$root/home SKELVORAN_SELFTEST=1
mkdir -p "$HOME"

windows_named() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null || true; }
one_window_named() { [[ $(windows_named "$1" | wc -l) == 1 ]]; }
size_of() { xwininfo -id "$1" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}'; }
is_active() { [[ $(active) == "$(hex "$1")" ]]; }

# Runs a session named $1 in language $2 with the window title $3 and the
# first line of its notes $4.
check_session() {
  local name=$1 lang=$2 title=$3 notes=$4
  # The first start opens the window; the second hands over to it.
  SV_GALLERY_LANG=$lang run_private "$name" --selftest-updater-ui
  wait_up_to 60 one_window_named "$title" || fail "run $name opened no window '$title'"
  XDG_RUNTIME_DIR=$root/$name-run XDG_DATA_HOME=$root/$name-data XDG_CONFIG_HOME=$root/$name-config \
    SV_GALLERY_LANG=$lang "$exe" --selftest-updater-ui 2>"$root/$name-second.stderr" ||
    fail "the second start of $name did not hand over"
  wait_for grep -q "update window opened for 9.9.9-selftest (520x392), notes: $notes\$" \
    "$root/$name.stderr" || fail "run $name did not show the sample release with '$notes'"
  wait_for one_window_named "$title" || fail "run $name shows $(windows_named "$title" | wc -l) windows"
  window=$(windows_named "$title")
  [[ $(size_of "$window") == 520x392 ]] || fail "the window of $name is $(size_of "$window")"
  wait_for is_active "$window" || fail "the window of $name does not hold _NET_ACTIVE_WINDOW"

  # Another window takes the front; a third start raises the same window.
  xterm -title other -e sleep 60 >/dev/null 2>&1 & other_pid=$!
  started+=("$other_pid")
  wait_up_to 30 sh -c "xdotool search --onlyvisible --name '^other\$' >/dev/null 2>&1" ||
    fail "the other window did not open"
  other=$(windows_named other)
  xdotool windowactivate --sync "$other" >/dev/null 2>&1 || true
  wait_for is_active "$other" || fail "the other window did not take the front"
  XDG_RUNTIME_DIR=$root/$name-run XDG_DATA_HOME=$root/$name-data XDG_CONFIG_HOME=$root/$name-config \
    SV_GALLERY_LANG=$lang "$exe" --selftest-updater-ui 2>"$root/$name-third.stderr" ||
    fail "the third start of $name did not hand over"
  wait_for is_active "$window" || fail "the third start of $name did not raise the window"
  one_window_named "$title" || fail "the third start of $name opened another window"
  kill "$other_pid" 2>/dev/null || true
}

# "Remind Me Later", the only button for this copy (it cannot install
# updates), sits in the bottom right corner, 20 pixels inside the edges.
click_later() {
  local x y
  eval "$(xdotool getwindowgeometry --shell "$1")"
  x=$((X + 520 - 30)) y=$((Y + 392 - 30))
  xdotool mousemove "$x" "$y" click 1
}

check_session en en-US "Software Update" "What's new"
click_later "$window"
gone() { ! one_window_named "Software Update"; }
wait_for gone || fail "Remind Me Later did not close the window"
kill "${pids[en]}" 2>/dev/null || true

check_session zh zh-CN "软件更新" "新功能"
kill "${pids[zh]}" 2>/dev/null || true
echo "PASS"
