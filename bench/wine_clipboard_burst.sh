#!/usr/bin/env bash
# Rapid copies into the Windows program under Wine, by two roads: a Windows
# program inside Wine (sv_copy_burst, OpenClipboard and SetClipboardData)
# and xclip on the X side, whose copies reach the Windows clipboard through
# Wine's clipboard bridge. The program runs from its deploy folder on a
# private X display with openbox, in a fresh Wine prefix and data folder;
# each road copies COPIES distinct texts, one every INTERVAL seconds, and the
# script reports for each how many the program stored, and what its log
# says of the others. The road of the Windows program shows what the program
# keeps of what Windows reports; the difference to xclip's is the bridge's.
# Usage:
#   bench/wine_clipboard_burst.sh build/win [COPIES=1000] [INTERVAL=0.05] [ROADS="windows x11"]
# (build/win with its deploy_programs and sv_copy_burst built)
set -euo pipefail
build=$(readlink -f "$1")
copies=${2:-1000}
interval=${3:-0.05}
roads=${4:-windows x11}
here=$(dirname "$0")
source "$here/../app/platform/desktop_test_lib.sh"
source "$here/../app/platform/wine_test_lib.sh"

install_deploy "$build"
cp "$build/testing/sv_copy_burst.exe" "$deploy/"
start_wine_desktop "$root/prefix"
fresh_data_folders '{"appearance":{"language":"en-US"},"onboarding":{"completed":true}}' \
  com.gwenlarch.skelvoran
data=$local_app_data/com.gwenlarch.skelvoran/dev
log_lines() { cat "$local_app_data"/com.gwenlarch.skelvoran/logs/*.log 2>/dev/null || true; }
"$wine" "$exe" >"$root/program.out" 2>&1 & started+=("$!")
watching() { log_lines | grep -q "clipboard watcher started"; }
wait_up_to 120 watching || fail "the program did not start watching the clipboard"
db=$data/db/clipboard.db
stored() {
  sqlite3 "file:$db?mode=ro" "SELECT count(*) FROM clipboard_items WHERE content LIKE '$1 %'" \
    2>/dev/null || echo 0
}
# The numbers of the copies not stored, the first 30 (a pattern in them,
# such as every n-th, points at a cause that comes and goes).
missing_numbers() {
  sqlite3 "file:$db?mode=ro" "SELECT substr(content, length('$1 ') + 1) FROM clipboard_items
                              WHERE content LIKE '$1 %'" 2>/dev/null |
    sed 's/ of .*//' | sort >"$root/stored.txt"
  local numbers
  numbers=$(seq "$copies" | sort | comm -23 - "$root/stored.txt" | sort -n | head -30 | paste -sd' ')
  echo "${numbers:-none}"
}
# The last copies may still be on their way into the store.
settled() { local a; a=$(stored "$1"); sleep 1; [[ $(stored "$1") == "$a" ]]; }

copy_by_windows() {
  local ms
  ms=$(echo "$interval * 1000 / 1" | bc)
  "$wine" "$deploy/sv_copy_burst.exe" "$copies" "$ms" "$1" | tr -d '\r'
}
copy_by_xclip() {
  # Each xclip is started in the background: its start-up takes longer than
  # the shortest intervals, and waiting for it would stretch the pace.
  local i
  for i in $(seq "$copies"); do
    printf '%s %d of %d' "$1" "$i" "$copies" | xclip -selection clipboard -i &
    sleep "$interval"
  done
  wait_copiers() { ! jobs -r | grep -q xclip; }
  wait_up_to 30 wait_copiers || true
}

for road in $roads; do
  marker="burst $road copy"
  log_before=$(log_lines | wc -l)
  start=$(date +%s.%N)
  case $road in
    windows) copy_by_windows "$marker" ;;
    x11) copy_by_xclip "$marker" ;;
    *) fail "unknown road $road (windows or x11)" ;;
  esac
  end=$(date +%s.%N)
  wait_up_to 30 settled "$marker" || true
  count=$(stored "$marker")
  echo "$road: copies $copies, one every ${interval}s (took $(echo "$end - $start" | bc)s):" \
    "stored $count, missing $((copies - count))"
  missing_numbers "$marker" | sed 's/^/  missing: /'
  echo "  log lines about copies not captured:"
  log_lines | tail -n +$((log_before + 1)) |
    grep -E "replaced by a newer one|read failed|read given up|persist failed|build item failed" |
    sed 's/^/    /' | tail -20 || echo "    none"
  # Copies of one road are not counted in the next.
  sleep 2
done
"$wine" "$exe" --quit >>"$root/program.out" 2>&1 || true
