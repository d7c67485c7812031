#!/usr/bin/env bash
# "--selftest-announcement" as real processes under a private X display with
# openbox: the program shows the native announcement dialog "Skelvoran
# announcement" with "Open details" and "Later"; choosing "Later" logs
# "announcement self-test result: 2", choosing "Open details" logs 0; one
# run in the light theme, one in the dark.
set -euo pipefail
exe=$1
here=$(dirname "$0")
source "$here/../platform/desktop_test_lib.sh"
declare -A pids
fail_details() {
  for log in "$root"/*.stderr; do
    [[ -f $log ]] && grep -E "announcement|ERROR|WARN" "$log" | tail -8
  done
}
start_desktop

export HOME=$root/home SKELVORAN_SELFTEST=1
mkdir -p "$HOME"

dialog_window() { xdotool search --onlyvisible --name '^Skelvoran announcement$' 2>/dev/null | head -1; }

# Starts a run named $1 in theme $2 and waits until its dialog is in front.
show_dialog() {
  SV_GALLERY_THEME=$2 run_private "$1" --selftest-announcement
  wait_up_to 60 sh -c "xdotool search --onlyvisible --name '^Skelvoran announcement\$' >/dev/null 2>&1" ||
    fail "run $1 showed no announcement dialog"
  dialog=$(dialog_window)
  xdotool windowactivate --sync "$dialog" >/dev/null 2>&1 || true
  wait_for sh -c "[ \"\$(xdotool getactivewindow 2>/dev/null)\" = '$dialog' ]" ||
    fail "the dialog of run $1 did not come to the front"
}

# Ends a run and waits for it.
end_run() {
  kill "${pids[$1]}" 2>/dev/null || true
  wait "${pids[$1]}" 2>/dev/null || true
}

result_of() { grep -o 'announcement self-test result: [0-9]*' "$root/$1.stderr" | tail -1; }

# "Later" is the second button: one Tab from the default "Open details".
show_dialog later light
grep -q "Skelvoran announcement" <(xprop -id "$dialog" WM_NAME) || fail "the dialog has another title"
xdotool key Tab space
wait_for sh -c "grep -q 'announcement self-test result:' '$root/later.stderr'" ||
  fail "choosing Later logged no result"
[[ $(result_of later) == "announcement self-test result: 2" ]] || fail "Later gave '$(result_of later)'"
end_run later

# "Open details" is the default button.
show_dialog details dark
xdotool key Return
wait_for sh -c "grep -q 'announcement self-test result:' '$root/details.stderr'" ||
  fail "choosing Open details logged no result"
[[ $(result_of details) == "announcement self-test result: 0" ]] ||
  fail "Open details gave '$(result_of details)'"
end_run details
echo "PASS"
