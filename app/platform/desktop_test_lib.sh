# Shared by the desktop tests that run the program as real processes: a
# private folder and the processes to stop at the end, the failure report,
# waits, readers of the probe log and of the window in front, and a private
# X display with openbox. A test may define fail_details to add its own
# lines to a failure report. Sourced, not run.
root=$(mktemp -d)
started=()
cleanup() {
  for pid in "${started[@]}"; do kill -9 "$pid" 2>/dev/null || true; done
  [[ -n ${KEEP:-} ]] || rm -rf "$root"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  [[ -f ${SKELVORAN_PROBE_LOG:-} ]] && tail -5 "$SKELVORAN_PROBE_LOG" >&2
  if declare -F fail_details >/dev/null; then fail_details >&2; fi
  exit 1
}
wait_for() {  # condition command, up to 10 seconds
  for _ in $(seq 100); do "$@" && return 0; sleep 0.1; done
  return 1
}
events() { grep -c "\"event\":\"$1\"" "$SKELVORAN_PROBE_LOG" 2>/dev/null || true; }
# The last probe line of an event.
last() { grep "\"event\":\"$1\"" "$SKELVORAN_PROBE_LOG" | tail -1; }
# Waits for the count of an event to reach $2.
wait_events() { wait_for sh -c "[ \$(grep -c '\"event\":\"$1\"' '$SKELVORAN_PROBE_LOG') -ge $2 ]"; }
field() { grep -o "\"$2\":[^,}]*" <<<"$1" | head -1 | cut -d: -f2- | tr -d '"'; }
rect() { grep -o "\"$2\":\[[^]]*\]" <<<"$1" | head -1 | cut -d: -f2; }
active() { xprop -root -notype _NET_ACTIVE_WINDOW | grep -o '0x[0-9a-f]*' | head -1; }
hex() { printf '0x%x' "$1"; }

# A private 1280x800 display with openbox as its window manager.
start_desktop() {
  mkfifo "$root/displayfd"
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$root/displayfd" 2>/dev/null &
  started+=("$!")
  read -r display_number <"$root/displayfd"
  export DISPLAY=":$display_number"
  openbox --sm-disable >"$root/openbox.log" 2>&1 & started+=("$!")
  wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; }
  # A loaded machine may take a while to start openbox: up to a minute.
  local tries
  for tries in 1 2 3 4 5 6; do wait_for wm_ready && return 0; done
  cat "$root/openbox.log" >&2
  fail "openbox did not start"
}
