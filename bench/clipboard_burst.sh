#!/usr/bin/env bash
# Copies in another program, as fast as a person with a script can: the
# program runs on a private X display with openbox and its own data folder,
# xclip copies COPIES distinct texts, one every INTERVAL seconds, and the
# script reports how many the program stored and what its log says of the
# others. Usage:
#   bench/clipboard_burst.sh build/app/skelvoran [COPIES=1000] [INTERVAL=0.36]
set -euo pipefail
exe=$(readlink -f "$1")
copies=${2:-1000}
interval=${3:-0.36}
source "$(dirname "$0")/../app/platform/desktop_test_lib.sh"

start_desktop
export HOME=$root/home XDG_RUNTIME_DIR=$root/run XDG_DATA_HOME=$root/data
unset XDG_CONFIG_HOME
mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
"$exe" >>"$root/out.log" 2>&1 & started+=("$!")
log_file() { find "$XDG_DATA_HOME" -name Skelvoran.log 2>/dev/null | head -1; }
watching() { [[ -n $(log_file) ]] && grep -q "clipboard watcher started" "$(log_file)"; }
wait_up_to 60 watching || fail "the program did not start watching the clipboard"
db=$(find "$XDG_DATA_HOME" -name '*.db' | head -1)
stored() { sqlite3 "file:$db?mode=ro" "SELECT count(*) FROM clipboard_items WHERE content LIKE 'burst copy %'" 2>/dev/null || echo 0; }

start=$(date +%s.%N)
# Each xclip is started in the background: its start-up takes longer than
# the shortest intervals, and waiting for it would stretch the pace.
for i in $(seq "$copies"); do
  printf 'burst copy %d of %d' "$i" "$copies" | xclip -selection clipboard -i &
  sleep "$interval"
done
end=$(date +%s.%N)
wait_copiers() { ! jobs -r | grep -q xclip; }
wait_up_to 30 wait_copiers || true
# The last copies may still be on their way into the store.
settled() { local a; a=$(stored); sleep 1; [[ $(stored) == "$a" ]]; }
wait_up_to 30 settled || true

count=$(stored)
echo "copies $copies, one every ${interval}s (took $(echo "$end - $start" | bc)s): stored $count, missing $((copies - count))"
echo "log lines about copies not captured:"
grep -E "replaced by a newer one|read failed|read given up|persist failed|build item failed" "$(log_file)" | sed 's/^/  /' || echo "  none"
"$exe" --quit >>"$root/out.log" 2>&1 || true
