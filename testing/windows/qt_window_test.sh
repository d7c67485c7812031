#!/usr/bin/env bash
# The Qt window under Wine: puts a text on the X clipboard with xclip, runs the Windows
# program that shows English and Chinese labels and waits for that text on its clipboard
# (Wine bridges the two), and grabs the screen while the window is up.
# Usage: qt_window_test.sh WINE PROGRAM SCREENSHOT.png
set -euo pipefail
wine=$1 program=$2 shot=$3
export LC_ALL=C.UTF-8
text="Skelvoran clipboard check $$ 剪贴板"
out=$(mktemp)
xclip_pid=
program_pid=
cleanup() {
  [ -z "$program_pid" ] || kill "$program_pid" 2>/dev/null || true
  [ -z "$xclip_pid" ] || kill "$xclip_pid" 2>/dev/null || true
  rm -f "$out"
}
trap cleanup EXIT

# In the foreground (-quiet), so that it serves the selection until it is ended here.
printf '%s' "$text" | xclip -selection clipboard -quiet -i >/dev/null 2>&1 &
xclip_pid=$!

"$wine" "$program" "$text" >"$out" 2>&1 &
program_pid=$!
# The program keeps its window up a moment after its answer: the grab is taken then.
for _ in $(seq 400); do
  grep -q '^clipboard' "$out" && break
  kill -0 "$program_pid" 2>/dev/null || break
  sleep 0.1
done
if grep -q '^clipboard' "$out" && command -v import >/dev/null; then
  import -window root "$shot" || echo "qt_window_test: no screen grab"
fi
rc=0
wait "$program_pid" || rc=$?
program_pid=
cat "$out"
grep -q '^shown' "$out" || { echo "qt_window_test: the window was never shown"; exit 1; }
exit "$rc"
