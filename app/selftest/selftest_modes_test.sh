#!/usr/bin/env bash
# The window self-tests as real processes under openbox, with an application
# window in front: the smoke check (alone and in a probe run), the panel
# invariants, the end-to-end update test that this build cannot run, all at
# once; then the panel invariants again with the focus put on the panel
# while they watch it, which they report as a phantom activation.
set -euo pipefail
exe=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../platform/desktop_test_lib.sh"
export SKELVORAN_SELFTEST=1 HOME=$root TMPDIR=$root
fail_details() { for log in "$root"/*.stderr; do echo "--- $log"; grep -v DEBUG "$log" | tail -8; done; }
start_desktop

xmessage -geometry 300x100+600+50 -name front front & started+=("$!")
wait_for sh -c "xdotool search --classname front >/dev/null" || fail "the front window did not map"
front=$(xdotool search --classname front | head -1)
xdotool windowactivate --sync "$front"
[[ $(active) == $(hex "$front") ]] || fail "the front window is not active"

declare -A pids
ended_with() {  # name, exit status
  local status=0
  wait "${pids[$1]}" || status=$?
  [[ $status == "$2" ]] || fail "$1 ended with $status, not $2"
}
logged() { grep -qF "$2" "$root/$1.stderr"; }  # name, text
shown() { logged "$1" "panel shown by selftest"; }

run_private smoke --selftest-smoke
run_private probe --selftest-smoke --selftest-platform
run_private invariants --selftest-panel-invariants
run_private update --selftest-update-e2e
wait_for shown smoke || fail "the smoke check showed no panel"
[[ $(active) == $(hex "$front") ]] || fail "the shown panel took the foreground: $(active)"

ended_with smoke 0
grep -q "INFO Skelvoran::selftest\] smoke selftest: panel shown=true frames=[1-9]" \
  "$root/smoke.stderr" || fail "the smoke check saw no frame"
# In a probe run the smoke check ends the run long before its 900 s.
ended_with probe 0
logged probe "smoke selftest: panel shown=true frames=" || fail "the probe run did no smoke check"
ended_with invariants 0
logged invariants "panel invariants selftest: visible=true foreground_kept=true phantom=0 styled=true" ||
  fail "the panel invariants did not all hold"
ended_with update 1
logged update "[ERROR Skelvoran::selftest] self-update e2e requires the e2e-overrides feature" ||
  fail "the end-to-end update test did not say why it cannot run"
[[ $(active) == $(hex "$front") ]] || fail "the front window lost the foreground: $(active)"

# Focus put on the panel while the invariants watch it.
run_private phantom --selftest-panel-invariants
wait_up_to 20 shown phantom || fail "the panel invariants showed no panel"
panel=$(xdotool search --onlyvisible --name '^Skelvoran$' | head -1)
[[ -n $panel ]] || fail "no visible panel window"
xdotool windowfocus "$panel"
ended_with phantom 1
logged phantom "[ERROR Skelvoran::platform::native] panel was activated outside editing (phantom activation #1)" ||
  fail "the phantom activation was not reported"
grep -q "panel invariants selftest: visible=true foreground_kept=[a-z]* phantom=1 styled=true" \
  "$root/phantom.stderr" || fail "the result line does not count the phantom activation"
