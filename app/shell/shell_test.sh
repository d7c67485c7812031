#!/usr/bin/env bash
# The desktop shell as real processes under a private X display, with the
# self-test gate open: a dead UI is found by the UI watchdog, recorded as a
# crash of "watchdog" and restarted in order; core events reach the UI
# thread in order; a crash of the UI thread is
# recorded with its thread and phase; "--selftest-quit" from a second start
# ends the running self-test with status 0.
set -euo pipefail
exe=$1
source "$(dirname "$0")/../platform/desktop_test_lib.sh"
export HOME=$root XDG_RUNTIME_DIR=$root/run SKELVORAN_SELFTEST=1
export SKELVORAN_PROBE_LOG=$root/probe.log
mkdir -m 700 "$root/run"
# The crash log of the self-test data directory under XDG_DATA_HOME.
crash_log() { find "$XDG_DATA_HOME" -name last-crash.json | head -1; }
has_crash() { local log; log=$(crash_log); [[ -n "$log" ]] && grep -q "$1" "$log"; }
health_events() { [[ -f $SKELVORAN_PROBE_LOG && $(grep -c '"event":"health"' "$SKELVORAN_PROBE_LOG") == "$1" ]]; }

start_display 640x480x24 || fail "Xvfb did not start"

# A dead UI: the first periodic check, 10 seconds in, restarts in order.
export XDG_DATA_HOME=$root/watchdog
"$exe" --selftest-platform --selftest-crash-restart --selftest-vsync-dead & first=$!
started+=("$first")
wait_for health_events 1 || fail "no health event"
status=0; wait "$first" || status=$?
[[ $status == 70 ]] || fail "the restarted instance ended with $status, not 70"
has_crash '"thread": "watchdog"' || fail "no crash record of the thread watchdog"
grep -q '"event":"quit"' "$SKELVORAN_PROBE_LOG" || fail "the orderly restart wrote no quit event"
wait_for pgrep -f -- "^$exe .*--relaunched-after-crash 1" >/dev/null ||
  fail "the orderly restart started no new instance"
relaunched=$(pgrep -f -- "^$exe .*--relaunched-after-crash 1")
started+=("$relaunched")
wait_for health_events 2 || fail "the new instance wrote no health event"
"$exe" --selftest-quit || fail "the second start with --selftest-quit did not exit with 0"
wait_for sh -c "! kill -0 $relaunched 2>/dev/null" || fail "--selftest-quit did not end it"
running=$(dirname "$(crash_log)")/running.json
test ! -e "$running" || fail "running.json stayed after --selftest-quit"

# Core events reach `CoreEvents` on the UI thread in their order: three
# copies captured from the real clipboard arrive as three upserts whose ids
# are those of the stored items, in the order of the copies.
export XDG_DATA_HOME=$root/events
rm "$SKELVORAN_PROBE_LOG"
# Self-test runs log to standard error, up to DEBUG for the system's own targets.
"$exe" --selftest-platform --selftest-real-clipboard 2>"$root/events.err" & events_pid=$!
started+=("$events_pid")
wait_for health_events 1 || fail "no health event"
wait_for grep -q '^\[INFO .*\] clipboard watcher started$' "$root/events.err" ||
  fail "the clipboard watcher did not start"
item_id() {  # the id of the stored item with this content
  python3 - "$(find "$XDG_DATA_HOME" -name clipboard.db)" "$1" <<'PY'
import sqlite3, sys
db = sqlite3.connect("file:" + sys.argv[1] + "?mode=ro", uri=True)
row = db.execute("SELECT id FROM clipboard_items WHERE content = ?", (sys.argv[2],)).fetchone()
print(row[0] if row else "")
PY
}
expected=()
for n in 1 2 3; do
  text="copy number $n of $$"
  xclip -quiet -selection clipboard <<<"$text" >/dev/null 2>&1 & started+=("$!")
  wait_for sh -c "[ \$(grep -c '\"name\":\"ClipboardUpserted\"' '$SKELVORAN_PROBE_LOG') -ge $n ]" ||
    fail "copy $n did not reach CoreEvents"
  expected+=("$(item_id "$text")")
done
arrived=$(grep -o '"name":"ClipboardUpserted","id":"[^"]*"' "$SKELVORAN_PROBE_LOG" |
  sed 's/.*"id":"//; s/"$//' | tr '\n' ' ')
[[ "$arrived" == "${expected[*]} " ]] ||
  fail "core events arrived as '$arrived', the copies were stored as '${expected[*]}'"
"$exe" --selftest-quit || fail "--selftest-quit did not exit with 0"
wait "$events_pid" || fail "the self-test instance did not end with 0"

# A crash of the running instance's UI thread, asked for by a second start;
# restarts are disabled: recorded, no new instance.
export XDG_DATA_HOME=$root/panic
rm "$SKELVORAN_PROBE_LOG"
"$exe" --selftest-platform 2>/dev/null & victim=$!
started+=("$victim")
wait_for health_events 1 || fail "no health event"
"$exe" --selftest-panic=main || fail "the second start with --selftest-panic did not exit with 0"
status=0; wait "$victim" || status=$?
[[ $status == 134 ]] || fail "the crashed instance ended with $status, not 134"
has_crash '"thread": "main"' || fail "the crash of the UI thread was not recorded"
has_crash '"phase": "idle"' || fail "the crash was not recorded in phase idle"
has_crash 'selftest panic on the main thread' || fail "the panic message was not recorded"

# A panic during the start of the restart self-test is a crash of phase
# startup, answered by a relaunch (exit status 70). The relaunched starts
# panic too until the restarts give up.
export XDG_DATA_HOME=$root/startup-panic
status=0
SKELVORAN_SELFTEST_PANIC_AT_STARTUP=1 "$exe" --selftest-platform --selftest-crash-restart \
  2>/dev/null || status=$?
[[ $status == 70 ]] || fail "the start that panicked ended with $status, not 70"
has_crash '"phase": "startup"' || fail "the start-up panic was not recorded in phase startup"
has_crash 'selftest panic during startup' || fail "the start-up panic message was not recorded"
wait_up_to 60 sh -c "! pgrep -f -- '^$exe .*--relaunched-after-crash' >/dev/null" ||
  fail "the relaunched starts did not give up"
echo "watchdog restart, core events in order, UI thread and start-up panics and --selftest-quit: ok"
