#!/usr/bin/env bash
# The list bench as a real process under a private display: it writes
# frames.csv with its exact header and a row of 18 fields per frame,
# events.log, and summary.txt with five GATE lines, and exits 3 exactly when
# a gate failed (0 otherwise). The gates are the program's own verdict on
# this machine, not this test's: a loaded machine may fail them. With one
# row there is nothing to anchor and the bench must exit 3.
set -euo pipefail
exe=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../platform/desktop_test_lib.sh"
export SKELVORAN_SELFTEST=1 HOME=$root
start_desktop

header="frame,t_ms,dt_ms,phase,top_ix,top_off,scroll_px,content_h,rows,placeholders,items_rendered,prepaint_us,paint_us,span_us,applied,top_jump,max_jump,cache_rows"

# Each run has a single-instance identity and data of its own, so two run at once.
run_bench() {  # name, rows
  mkdir -m 700 "$root/$1-run"
  XDG_RUNTIME_DIR=$root/$1-run XDG_DATA_HOME=$root/$1-data XDG_CONFIG_HOME=$root/$1-config \
    "$exe" --selftest-list-bench --selftest-rows "$2" --selftest-out "$root/$1" \
    2>"$root/$1.stderr"
}
fail_details() { tail -n 20 "$root"/*.stderr; }

run_bench full 10000 & full=$!
started+=("$full")
run_bench one 1 & one=$!
started+=("$one")
full_status=0
wait "$full" || full_status=$?
one_status=0
wait "$one" || one_status=$?

check_files() {  # name, status
  local dir=$root/$1
  for file in frames.csv events.log summary.txt; do
    [[ -s $dir/$file ]] || fail "$1: no $file"
  done
  [[ $(head -1 "$dir/frames.csv") == "$header" ]] || fail "$1: frames.csv header differs"
  [[ $(wc -l <"$dir/frames.csv") -gt 10 ]] || fail "$1: too few frames recorded"
  awk -F, 'NR > 1 && NF != 18 { bad = 1 } END { exit bad }' "$dir/frames.csv" ||
    fail "$1: a frames.csv row has not 18 fields"
  # No line break after the last line.
  [[ $(tail -c 1 "$dir/summary.txt" | od -An -c | tr -d ' ') != '\n' ]] ||
    fail "$1: summary.txt ends with a line break"
  [[ $(grep -c '^GATE \(PASS\|FAIL\) ' "$dir/summary.txt") == 5 ]] ||
    fail "$1: summary.txt has not five GATE lines"
  grep -q '^\[ *[0-9.]* ms\] STEP Finish$' "$dir/events.log" || fail "$1: events.log has no Finish"
  local expected=0
  grep -q '^GATE FAIL' "$dir/summary.txt" && expected=3
  [[ $2 == "$expected" ]] || fail "$1: exit code $2 with gates that want $expected"
}
check_files full "$full_status"
check_files one "$one_status"
[[ $one_status == 3 ]] || fail "a bench of one row ended with $one_status, not 3"
echo "list bench summary:"
cat "$root/full/summary.txt"
