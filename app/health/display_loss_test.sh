#!/usr/bin/env bash
# A lost X connection is no crash, as real processes under a private X
# server: another client closes the program's connection with XKillClient
# and the watchdog starts it again at once; the X server dies and the watchdog
# waits until a server answers on the display again; a start on a display
# that does not answer ends with the error of a start without DISPLAY. No
# crash is recorded on the way, and an orderly quit leaves no note of a lost
# display.
set -euo pipefail
exe=$1
source "$(dirname "$0")/../platform/desktop_test_lib.sh"
export XDG_DATA_HOME=$root/data HOME=$root XDG_RUNTIME_DIR=$root/run
mkdir -m 700 "$XDG_RUNTIME_DIR"
state=$root/data/com.gwenlarch.skelvoran/dev/state
log=$root/data/com.gwenlarch.skelvoran/logs/Skelvoran.log
fail_details() {
  tail -5 "$log" 2>/dev/null || true
  cat "$state/last-crash.json" 2>/dev/null || true
  tail -5 "$root/xvfb.log" 2>/dev/null || true
}

# The id of the instance that running.json names, once it is alive.
instance() {
  local pid
  pid=$(grep -o '"pid": *[0-9]*' "$state/running.json" 2>/dev/null | grep -o '[0-9]*$') || return 1
  kill -0 "$pid" 2>/dev/null && echo "$pid"
}
# Waits for an instance other than $1 with its watchdog, and sets $pid.
wait_for_instance_after() {
  wait_up_to 30 sh -c "p=\$(grep -o '\"pid\": *[0-9]*' '$state/running.json' 2>/dev/null |
    grep -o '[0-9]*\$') && [ \"\$p\" != '$1' ] && kill -0 \"\$p\" 2>/dev/null" ||
    fail "no instance followed $1"
  pid=$(instance)
  started+=("$pid")
  wait_for pgrep -f -- "--watchdog $pid " >/dev/null || fail "no watchdog for $pid"
  for w in $(pgrep -f -- "--watchdog $pid "); do started+=("$w"); done
}
# Whether process $1 has ended (an unreaped zombie counts as ended).
ended() { ! ps -o stat= -p "$1" 2>/dev/null | grep -q '^[^Z]'; }
no_crash_recorded() {
  ! grep -q '"action"' "$state/last-crash.json" 2>/dev/null || fail "a crash was recorded: $1"
}

# The display comes back under the same number, so it is one from a range
# that the -displayfd search of tests running beside this one never reaches
# while it is down.
number=$((600 + RANDOM % 300))
while [[ -e /tmp/.X$number-lock || -e /tmp/.X11-unix/X$number ]]; do number=$((number + 1)); done
start_xvfb() {
  Xvfb ":$number" -screen 0 640x480x24 -nolisten tcp -noreset 2>>"$root/xvfb.log" &
  xvfb_pid=$!
  started+=("$xvfb_pid")
  wait_for xprop -display ":$number" -root >/dev/null 2>&1 || fail "Xvfb did not start on :$number"
}
export DISPLAY=":$number"
start_xvfb
"$exe" & started+=("$!")
wait_for_instance_after none

# Another client closes the program's X connection.
window=$(wait_up_to 10 xdotool search --pid "$pid" | head -1) || fail "no window of $pid"
xkill -id "$window" >/dev/null
wait_for_instance_after "$pid"
no_crash_recorded "after XKillClient"
! pgrep -f -- "^$exe .*--relaunched-after-crash" >/dev/null || fail "relaunched as after a crash"

# The X server dies; the program ends and no relaunch goes to the dead display.
before=$pid
kill "$xvfb_pid"
wait_up_to 10 ended "$before" || fail "the instance outlived its display"
watchdog=$(pgrep -f -- "--watchdog $before " | head -1) || fail "the watchdog did not wait"
no_crash_recorded "after the X server died"
# A server on the same display again, once the old one has let go of it:
# the waiting watchdog starts the program.
wait "$xvfb_pid" 2>/dev/null || true
start_xvfb
wait_for_instance_after "$before"
no_crash_recorded "after the display came back"
wait_up_to 10 ended "$watchdog" || fail "the watchdog that waited did not end"
"$exe" --quit || fail "--quit did not exit with 0"
# --quit returns once the request is handed over; a start before the
# instance is gone would hand its arguments over too.
wait_up_to 10 ended "$pid" || fail "the instance did not quit"
# An orderly quit is no lost display.
[[ ! -e $state/display-lost ]] || fail "the orderly quit left a display-lost note"

# A start on a display that does not answer, as a relaunch into a dead session.
without=$( (env -u DISPLAY "$exe" 2>&1 >/dev/null) || true)
[[ $without == *"startup failed: platform init failed: no display to connect to"* ]] ||
  fail "a start without DISPLAY said '$without'"
set +e
dead=$(DISPLAY=":$((number + 500))" "$exe" 2>&1 >/dev/null); status=$?
set -e
[[ $status == 1 && $dead == "$without" ]] ||
  fail "a start on a dead display ended with $status: '$dead'"
no_crash_recorded "after a start on a dead display"
echo "lost X connection, dead X server and dead display: no crash, relaunched on a display: ok"
