#!/usr/bin/env bash
# Start-to-ready of the program: the Linux build against the Windows deploy
# folder under Wine, on the same machine and the same kind of private display
# (Xvfb with openbox). Each build starts RUNS times in a platform self-test
# start of its own data folder, the first time with no data, later with the
# data of the runs before. A start counts from the first line of the
# program's main (the "started" event of its probe log names that moment) to
# the panel's "ready" event (the platform start has built the panel window),
# both on the program's own clock: the time the system takes to create the
# process (for Wine, also to bring up its own processes) stays out. Before
# the runs of each build one start is made and its data removed, so that
# what a machine does once (Wine's first start in a new prefix, the files
# read the first time) is not measured either. Each run ends with
# --selftest-quit. Prints every time and the median of the later starts of
# each build. Usage:
#   bench/start_to_ready.sh build/app/skelvoran DEPLOY_FOLDER [RUNS=5]
# DEPLOY_FOLDER is a folder that `cmake --install build/win` filled, or the
# folder of scripts/package-windows (its portable.txt keeps the data there).
set -euo pipefail
linux_exe=$(readlink -f "$1")
deploy=$(readlink -f "$2")
runs=${3:-5}
[[ -f $deploy/skelvoran.exe ]] || { echo "$2 holds no skelvoran.exe" >&2; exit 1; }
source "$(dirname "$0")/../app/platform/desktop_test_lib.sh"
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
trap 'timeout 30 "$wineserver" -k 2>/dev/null || true; cleanup' EXIT

start_desktop
export SKELVORAN_SELFTEST=1
ready() { grep -q '"event":"ready"' "$probe_log" 2>/dev/null; }
# A number field of the first probe line of an event.
probe_field() { grep -m1 "\"event\":\"$1\"" "$probe_log" | grep -o "\"$2\":[0-9]*" | cut -d: -f2; }

# One start of the command given: sets ms to its start-to-ready in
# milliseconds. $probe_log is the log the program writes, $probe_env the
# value that names it to the program.
time_start() {
  local pid start ready_ticks
  rm -f "$probe_log"
  SKELVORAN_PROBE_LOG=$probe_env "$@" --selftest-platform >>"$root/program.log" 2>&1 & pid=$!
  started+=("$pid")
  wait_up_to 180 ready || fail "a start did not get ready: $*"
  start=$(probe_field started process_start_ticks)
  ready_ticks=$(probe_field ready ticks)
  [[ -n $start && -n $ready_ticks ]] || fail "the probe log holds no start or ready time: $*"
  ms=$(((ready_ticks - start) / 1000000))
  "$@" --selftest-quit >>"$root/program.log" 2>&1 || fail "--selftest-quit did not reach $*"
  timeout 60 tail --pid="$pid" -f /dev/null || fail "the program did not end after --selftest-quit"
}

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)] }'; }

# bench_build NAME DATA_FOLDER COMMAND...: the runs of one build, whose
# self-test start keeps its data in DATA_FOLDER.
bench_build() {
  local name=$1 data=$2 first later=()
  shift 2
  time_start "$@"
  rm -rf "$data"
  time_start "$@"
  first=$ms
  for _ in $(seq 2 "$runs"); do
    time_start "$@"
    later+=("$ms")
  done
  echo "$name: first start ${first} ms; later starts ${later[*]} ms, median" \
    "$(printf '%s\n' "${later[@]}" | median) ms"
}

export HOME=$root/home XDG_RUNTIME_DIR=$root/run XDG_DATA_HOME=$root/data
unset XDG_CONFIG_HOME
mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
probe_log=$root/linux-probe.log probe_env=$root/linux-probe.log
bench_build "Linux" "$XDG_DATA_HOME/com.gwenlarch.skelvoran.selftest-platform" "$linux_exe"

export WINEPREFIX=$root/wine WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEPATH=
mkdir -p "$WINEPREFIX"
"$wineserver" -p
timeout 300 "$wine" wineboot -i >"$root/wineboot.log" 2>&1 || fail "the Wine prefix could not be created"
probe_log=$root/windows-probe.log
probe_env="Z:${probe_log//\//\\}"
# A portable deploy folder keeps the data beside the program: a copy of
# it is measured, whose data may go.
if [[ -f $deploy/portable.txt ]]; then
  cp -r "$deploy" "$root/windows-deploy"
  deploy=$root/windows-deploy
  windows_data=$deploy/data
else
  windows_data=$(echo "$WINEPREFIX"/drive_c/users/*/AppData/Local)/com.gwenlarch.skelvoran.selftest-platform
fi
bench_build "Windows under Wine" "$windows_data" "$wine" "$deploy/skelvoran.exe"
