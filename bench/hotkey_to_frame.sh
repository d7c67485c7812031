#!/usr/bin/env bash
# From the hotkey to the panel's first frame, in stages, on a private display
# (Xvfb with openbox): the program runs as the platform self-test with its
# panel, and each later show is driven from outside by Alt+C, RUNS times with
# `xdotool key --delay 0` and RUNS times with XTest keys that
# bench/hotkey_to_frame_key.c sends itself (no process start in the way).
# The outside stamps (CLOCK_MONOTONIC) are set beside the "shown" probe
# event's stamps of the same clock (the hotkey thread's trigger, the native
# show's start and return, the first frame) and the X server's time of the
# key; the show trace's parts come from the program's log. Prints the median
# and range of every stage. Usage:
#   bench/hotkey_to_frame.sh build/app/skelvoran [RUNS=20]
set -euo pipefail
exe=$(readlink -f "$1")
runs=${2:-20}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../app/platform/desktop_test_lib.sh"
start_desktop

key_probe=$root/hotkey_to_frame_key
cc -O2 -o "$key_probe" "$here/hotkey_to_frame_key.c" $(pkg-config --cflags --libs xcb xcb-xtest xcb-keysyms)

start_front_window front-window xmessage -geometry 300x100+50+50 -name front-window front
export HOME=$root/home XDG_RUNTIME_DIR=$root/run XDG_DATA_HOME=$root/data SKELVORAN_SELFTEST=1
export SKELVORAN_PROBE_LOG=$root/probe.log
mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
"$exe" --selftest-platform --selftest-ui-panel --selftest-real-clipboard >>"$root/out.log" 2>&1 &
started+=("$!")
wait_events ready 1 || fail "the panel did not get ready"
xdotool mousemove 640 400
python3 "$here/hotkey_to_frame.py" "$SKELVORAN_PROBE_LOG" "$root/out.log" "$key_probe" "$runs"
