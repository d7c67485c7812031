#!/usr/bin/env bash
# The updater in the running program as real processes under a private X
# display with openbox, beside a notification host on a private session bus
# (tray_host.py): a start logs "updater ready: Unmanaged"; a second start
# with "--selftest-handoff=7" rehearses the installer hand-off: the panel
# hides and Alt+C no longer shows it, the tray icon leaves the host, the
# probe event "handoff" says "switched", and the process then exits with
# code 7, its pid in "watchdog-stop" and no relaunch by its external
# watchdog.
set -euo pipefail
exe=$1
here=$(dirname "$0")
source "$here/../platform/desktop_test_lib.sh"
fail_details() {
  [[ -f $root/host.out ]] && tail -5 "$root/host.out"
  [[ -f $root/out.log ]] && grep -E "updat|handoff|ERROR|WARN" "$root/out.log" | tail -12
}
start_desktop

dbus-daemon --session --nofork --print-address=5 5>"$root/bus" >/dev/null 2>&1 & started+=("$!")
wait_for test -s "$root/bus" || fail "the session bus did not start"
DBUS_SESSION_BUS_ADDRESS=$(head -1 "$root/bus")
export DBUS_SESSION_BUS_ADDRESS
mkfifo "$root/host.in"
/usr/bin/python3 "$here/../triggers/tray_host.py" <"$root/host.in" >"$root/host.out" 2>&1 & started+=("$!")
exec 4>"$root/host.in"
wait_for grep -q '^ready' "$root/host.out" || fail "the notification host did not start"

export HOME=$root/home XDG_RUNTIME_DIR=$root/run XDG_DATA_HOME=$root/data SKELVORAN_SELFTEST=1
export SKELVORAN_PROBE_LOG=$root/probe.log
mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
state=$XDG_DATA_HOME/com.gwenlarch.skelvoran.selftest-platform/dev/state

# Self-test runs log to standard error.
"$exe" --selftest-platform --selftest-watchdog >"$root/out.log" 2>&1 & app=$!
started+=("$app")
wait_events ready 1 || fail "the panel did not get ready"
grep -q '\] updater ready: Unmanaged$' "$root/out.log" || fail "no 'updater ready: Unmanaged'"
wait_for grep -q '^item :' "$root/host.out" || fail "the tray icon did not reach the host"
wait_for pgrep -f -- "--watchdog $app " >/dev/null || fail "no external watchdog"

# Alt+C shows the panel before the hand-off.
xdotool key alt+c
wait_events shown 1 || fail "Alt+C did not show the panel"

"$exe" --selftest-handoff=7 || fail "the second start did not hand over"
wait_events handoff 1 || fail "no handoff event"
[[ $(field "$(last handoff)" switched) == true ]] || fail "the handoff did not switch: $(last handoff)"
wait_events hidden 1 || fail "stopping input did not hide the panel"
wait_for grep -q '^gone' "$root/host.out" || fail "the tray icon stayed with the host"
for step in "stopping input" "removing the tray icon" "releasing the single instance"; do
  grep -q "update handoff: $step\$" "$root/out.log" || fail "no step '$step'"
done
# The hotkey is gone: the press reaches no panel before the process ends.
xdotool key alt+c

status=0
wait "$app" || status=$?
[[ $status == 7 ]] || fail "the rehearsal ended the program with $status, not 7"
[[ $(events shown) == 1 ]] || fail "Alt+C showed the panel after the hand-off"
grep -q 'update handoff: exiting with 7$' "$root/out.log" || fail "no exit step"
[[ $(cat "$state/watchdog-stop") == "$app" ]] || fail "watchdog-stop does not hold $app"
watchdog_gone() { ! pgrep -f -- "--watchdog $app " >/dev/null; }
wait_for watchdog_gone || fail "the external watchdog stayed"
! pgrep -f -- "^$exe --selftest-platform" >/dev/null || fail "the watchdog relaunched the program"
echo "updater ready, hand-off rehearsal with input stopped, tray removed and exit code 7: ok"
