#!/usr/bin/env bash
# Real processes of the executable in an isolated data directory under a
# private X display: a text copied by another program is stored, a second
# start hands over and exits, "--quit" and SIGTERM end it in order, and a killed
# instance is relaunched by its external watchdog and recorded as a crash.
set -euo pipefail
exe=$1
source "$(dirname "$0")/platform/desktop_test_lib.sh"
export XDG_DATA_HOME=$root/data HOME=$root XDG_RUNTIME_DIR=$root/run
mkdir -m 700 "$root/run"
app=$root/data/com.gwenlarch.skelvoran/dev
state=$app/state

start_display 640x480x24 || fail "Xvfb did not start"

# Answers the number of stored items with this content.
stored() {
  python3 - "$app/db/clipboard.db" "$1" <<'PY'
import sqlite3, sys
db = sqlite3.connect("file:" + sys.argv[1] + "?mode=ro", uri=True)
print(db.execute("SELECT count(*) FROM clipboard_items WHERE content = ?", (sys.argv[2],)).fetchone()[0])
PY
}
is_stored() { [[ -f "$app/db/clipboard.db" && "$(stored "$1")" == 1 ]]; }

"$exe" & first=$!; started+=("$first")
wait_for test -f "$state/running.json" || fail "running.json was not written"

# Only changes after the watcher started are captured.
wait_for grep -q "clipboard watcher started" "$root/data/com.gwenlarch.skelvoran/logs/Skelvoran.log" ||
  fail "the clipboard watcher did not start"
text="copied by another program $$"
xclip -quiet -selection clipboard <<<"$text" & started+=("$!")
wait_for is_stored "$text" || fail "the copied text was not stored in clipboard.db"

"$exe" --some-argument || fail "the second start did not exit with 0"
kill -0 "$first" || fail "the first instance ended when a second started"

"$exe" --quit || fail "--quit did not exit with 0"
wait "$first" || fail "the first instance did not end with 0"
test ! -e "$state/running.json" || fail "running.json stayed after --quit"
test ! -s "$app/db/clipboard.db-wal" || fail "the WAL was not checkpointed at --quit"
test ! -e "$state/last-crash.json" || fail "an orderly exit was recorded as a crash"

# SIGTERM, as at logout, is an orderly quit as well: no crash, no relaunch.
"$exe" & terminated=$!; started+=("$terminated")
wait_for test -f "$state/running.json" || fail "running.json was not written"
wait_for pgrep -f -- "--watchdog $terminated" >/dev/null || fail "no external watchdog"
kill -TERM "$terminated"
wait "$terminated" || fail "SIGTERM did not end the instance with 0"
watchdog_gone() { ! pgrep -f -- "--watchdog $terminated " >/dev/null; }
wait_for watchdog_gone || fail "the watchdog stayed"
! pgrep -f -- "^$exe --relaunched-after-crash" >/dev/null || fail "SIGTERM was taken for a crash"
test ! -e "$state/last-crash.json" || fail "SIGTERM was recorded as a crash"

"$exe" & victim=$!; started+=("$victim")
wait_for test -f "$state/running.json" || fail "running.json was not written"
wait_for pgrep -f -- "--watchdog $victim" >/dev/null || fail "no external watchdog"
kill -9 "$victim"
wait "$victim" 2>/dev/null || true
wait_for pgrep -f -- "^$exe --relaunched-after-crash 1" >/dev/null ||
  fail "the watchdog did not relaunch"
for pid in $(pgrep -f -- "^$exe"); do started+=("$pid"); done
grep -q '"action": "unclean-exit"' "$state/last-crash.json" || fail "the crash was not recorded"
# The relaunched instance answers "--quit" once it holds the single instance,
# which it has when it has written its own running.json.
relaunched=$(pgrep -f -- "^$exe --relaunched-after-crash 1" | head -n 1)
wait_for grep -q "\"pid\": *$relaunched\b" "$state/running.json" ||
  fail "the relaunched instance did not write running.json"
"$exe" --quit || fail "--quit of the relaunched instance failed"
wait_for sh -c "! pgrep -f -- '^$exe --relaunched-after-crash' >/dev/null" ||
  fail "the relaunched instance did not quit"

# Repeated kills within the crash window: plain relaunches, then a
# degraded one, then the watchdog gives up. A fresh data directory starts
# with an empty crash log.
export XDG_DATA_HOME=$root/data2
state=$root/data2/com.gwenlarch.skelvoran/dev/state
kill_instance() {  # expected command-line tail of the running instance
  local pid
  wait_for pgrep -f -- "^$exe$1\$" >/dev/null || fail "no instance '$exe$1'"
  pid=$(pgrep -f -- "^$exe$1\$")
  wait_for pgrep -f -- "--watchdog $pid " >/dev/null || fail "no watchdog for '$exe$1'"
  kill -9 "$pid"
}
"$exe" & started+=("$!")
kill_instance ""
kill_instance " --relaunched-after-crash 1"
kill_instance " --relaunched-after-crash 2"
kill_instance " --relaunched-after-crash 3 --crash-degraded"
wait_for grep -q '"gaveUp": true' "$state/last-crash.json" || fail "the watchdog did not give up"
sleep 0.5
! pgrep -f -- "^$exe" >/dev/null || fail "an instance runs after the give-up"
grep -q '"action": "give-up"' "$state/last-crash.json" || fail "the give-up was not recorded"
echo "headless capture, hand-over, quit, watchdog relaunch, degraded mode and give-up: ok"
