#!/usr/bin/env bash
# Real processes of the executable in hostile surroundings, each in an
# isolated data directory under a private X display: a settings file that is
# a FIFO, a "--quit" that arrives while the start is still loading a large
# settings file, a channel socket removed by a cleaner of temporary files, a
# data folder that cannot be created, and an X server that goes away under
# the running program.
set -euo pipefail
exe=$1
source "$(dirname "$0")/platform/desktop_test_lib.sh"
# Waits for the process to end and puts its exit status into $status; one
# that is still running after 10 seconds is killed (status 137).
wait_status() {
  (sleep 10; kill -9 "$1" 2>/dev/null) & local guard=$!
  status=0
  wait "$1" 2>/dev/null || status=$?
  kill "$guard" 2>/dev/null || true
}
# Hands "--quit" to whatever instance runs; true once none is left.
quit_all() {
  "$exe" --quit >/dev/null 2>&1 || true
  ! pgrep -f -- "^$exe( |\$)" >/dev/null
}
has_channel() {
  for socket in "$XDG_RUNTIME_DIR"/*-siw.sock; do [[ -S $socket ]] && return 0; done
  return 1
}

# A fresh data directory and runtime folder for each case.
fresh_data() {
  export XDG_DATA_HOME=$root/$1/data HOME=$root/$1 XDG_RUNTIME_DIR=$root/$1/run
  mkdir -p "$root/$1"
  mkdir -m 700 "$XDG_RUNTIME_DIR"
  app=$XDG_DATA_HOME/com.gwenlarch.skelvoran/dev
  state=$app/state
  log=$XDG_DATA_HOME/com.gwenlarch.skelvoran/logs/Skelvoran.log
  mkdir -p "$app/config"
}
watcher_started() { grep -q "clipboard watcher started" "$log" 2>/dev/null; }
# The process that running.json names is alive.
instance_runs() {
  local pid
  pid=$(grep -o '"pid": *[0-9]*' "$state/running.json" 2>/dev/null | grep -o '[0-9]*$') || return 1
  kill -0 "$pid" 2>/dev/null
}

start_display 640x480x24 || fail "Xvfb did not start"

# A settings file that is a FIFO nobody writes to: the start goes on with the
# defaults and leaves it in place.
fresh_data fifo
mkfifo "$app/config/settings.json"
"$exe" & first=$!; started+=("$first")
wait_for watcher_started || fail "the start hung on a settings FIFO"
grep -q "settings.json unreadable, using defaults: not a regular file" "$log" ||
  fail "the settings FIFO was not logged"
"$exe" --quit || fail "--quit did not exit with 0"
wait_status "$first"
[[ $status == 0 ]] || fail "the instance ended with $status after --quit"
test -p "$app/config/settings.json" || fail "the settings FIFO was not left in place"

# "--quit" handed over while the start still reads a large settings file.
fresh_data quit
python3 - "$app/config/settings.json" <<'PY'
import json, sys
ids = ["app-%07d.exe" % i for i in range(300_000)]
with open(sys.argv[1], "w") as out:
    json.dump({"shortcuts": {"pauseAppIds": ids}}, out)
PY
"$exe" & first=$!; started+=("$first")
wait_for has_channel || fail "no single instance channel"
"$exe" --quit || fail "--quit during the start did not exit with 0"
watcher_started && echo "note: the start was over before --quit arrived"
wait_status "$first"
[[ $status == 0 ]] || fail "--quit during the start was not acted on (status $status)"
test ! -e "$state/running.json" || fail "running.json stayed after --quit"

# The channel socket removed while the program runs: a later start hands
# over to the running instance, which opens its channel again.
fresh_data channel
"$exe" & first=$!; started+=("$first")
wait_for watcher_started || fail "the instance did not start"
rm "$XDG_RUNTIME_DIR"/*-siw.sock
"$exe" --some-argument || fail "the start after the channel was removed did not hand over"
kill -0 "$first" || fail "the first instance ended"
# A child the first instance forks carries its command line until it execs:
# only an instance that stays counts.
one_instance() { [[ $(pgrep -c -f -- "^$exe\$") == 1 ]]; }
wait_for one_instance || fail "a second instance runs beside the first"
has_channel || fail "the channel was not opened again"
"$exe" --quit || fail "--quit did not exit with 0"
wait_status "$first"
[[ $status == 0 ]] || fail "the instance ended with $status after --quit"

# The X server goes away. With Qt drawing elsewhere (the offscreen platform)
# only the clipboard service notices: the program ends in order with status
# 1. With Qt on the same display, Qt ends the process itself. Either way the
# next start on a new server is a first instance again.
# (A start with Qt on the offscreen platform now ends at once: its panel is
# no X11 window; app/clipboard/desktop/panel_test.sh checks that.)
for platform in xcb; do
  fresh_data "display-$platform"
  QT_QPA_PLATFORM=$platform "$exe" & first=$!; started+=("$first")
  wait_for watcher_started || fail "the instance did not start ($platform)"
  kill "$xvfb_pid"
  wait_status "$first"
  [[ $status != 0 && $status != 137 ]] ||
    fail "after the display was lost the instance ended with '$status' ($platform)"
  if [[ $platform == offscreen ]]; then
    [[ $status == 1 ]] || fail "after the display was lost the instance ended with '$status'"
    grep -q "the connection to the display was lost; shutting down so that the next start takes over" \
      "$log" || fail "the display loss was not logged"
    test ! -e "$state/running.json" || fail "running.json stayed after the display was lost"
  fi
  # The next start, or the watchdog's relaunch when the end was not in order,
  # runs on the new server and answers "--quit".
  start_display 640x480x24 || fail "Xvfb did not start"
  "$exe" & second=$!; started+=("$second")
  wait_for instance_runs || fail "no instance runs on the new display ($platform)"
  "$exe" --quit || fail "--quit did not exit with 0"
  wait_status "$second"
  [[ $status == 0 ]] || fail "the next start ended with $status after --quit ($platform)"
  # A relaunch by the watchdog may come up only now; it answers "--quit" too.
  wait_for quit_all || fail "an instance outlived --quit"
done
# A data folder that cannot be created (a file stands in its place): the
# start tells why and what to do, in the locale's language since no settings
# can be read, and ends with status 1 once the notice is closed.
fresh_data blocked
rm -rf "$XDG_DATA_HOME/com.gwenlarch.skelvoran"
touch "$XDG_DATA_HOME/com.gwenlarch.skelvoran"
LC_ALL= LC_MESSAGES= LANG=zh_CN.UTF-8 "$exe" 2>"$root/blocked.err" & first=$!; started+=("$first")
notice_shown() { xdotool search --onlyvisible --name '^Skelvoran ' 2>/dev/null | head -1; }
wait_up_to 60 sh -c "xdotool search --onlyvisible --name '^Skelvoran ' >/dev/null" ||
  fail "no notice of the data folder showed: $(cat "$root/blocked.err")"
[[ $(xdotool getwindowname "$(notice_shown)") == "Skelvoran 无法保存数据" ]] ||
  fail "the notice is titled '$(xdotool getwindowname "$(notice_shown)")'"
[[ -z ${SV_SHOTS:-} ]] || import -window root "$SV_SHOTS/data-folder-notice-zh.png"
xdotool windowfocus --sync "$(notice_shown)" key Return
wait_status "$first"
[[ $status == 1 ]] || fail "the start without a data folder ended with $status"
grep -q "startup failed: failed to create bootstrap dir at $XDG_DATA_HOME/com.gwenlarch.skelvoran/dev" \
  "$root/blocked.err" || fail "the failure was not reported: $(cat "$root/blocked.err")"

echo "settings FIFO, --quit during the start, removed channel, no data folder and display loss: ok"
