# Shared by the desktop tests that run the program as real processes: a
# private folder and the processes to stop at the end, the failure report,
# waits, readers of the probe log and of the window in front, and a private
# X display with openbox. A test may define fail_details to add its own
# lines to a failure report. Sourced, not run.
root=$(mktemp -d)
started=()
cleanup() {
  for pid in "${started[@]}"; do kill -9 "$pid" 2>/dev/null || true; done
  [[ -z ${KEEP:-} ]] || return 0
  # A program that the test had restart itself may still be leaving its files: a moment more.
  for _ in $(seq 10); do rm -rf "$root" 2>/dev/null && return 0; sleep 0.2; done
  rm -rf "$root"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  [[ -f ${SKELVORAN_PROBE_LOG:-} ]] && tail -5 "$SKELVORAN_PROBE_LOG" >&2
  if declare -F fail_details >/dev/null; then fail_details >&2; fi
  exit 1
}
wait_up_to() {  # seconds, then the condition command
  local tries=$(($1 * 10)); shift
  for _ in $(seq "$tries"); do "$@" && return 0; sleep 0.1; done
  return 1
}
wait_for() { wait_up_to 10 "$@"; }  # the condition command, up to 10 seconds
events() { grep -c "\"event\":\"$1\"" "$SKELVORAN_PROBE_LOG" 2>/dev/null || true; }
# The last probe line of an event.
last() { grep "\"event\":\"$1\"" "$SKELVORAN_PROBE_LOG" | tail -1; }
# Waits for the count of an event to reach $2.
wait_events() {
  wait_for sh -c "n=\$(grep -c '\"event\":\"$1\"' '$SKELVORAN_PROBE_LOG' 2>/dev/null); [ \"\${n:-0}\" -ge $2 ]"
}
field() { grep -o "\"$2\":[^,}]*" <<<"$1" | head -1 | cut -d: -f2- | tr -d '"'; }
rect() { grep -o "\"$2\":\[[^]]*\]" <<<"$1" | head -1 | cut -d: -f2; }
# Where a platform self-test start of $exe (with SKELVORAN_PROBE_LOG) shows
# the widget of an element id: "left,top,right,bottom", or nothing. The
# answers are counted in the probe log, so a call in a subshell waits for
# its own answer.
element() {
  local before found
  before=$(events element)
  SKELVORAN_SELFTEST=1 "$exe" --selftest-element="$1" || fail "--selftest-element=$1 did not hand over"
  wait_events element $((before + 1)) || fail "no answer where $1 is"
  found=$(rect "$(last element)" rect)
  echo "${found//[][]/}"
}
# Clicks the middle of an element that shows.
click_element() {
  local left top right bottom
  IFS=, read -r left top right bottom <<<"$(element "$1")"
  [[ -n $bottom ]] || fail "$1 is not shown"
  xdotool mousemove $(((left + right) / 2)) $(((top + bottom) / 2)) click 1
}
# A drag with the mouse: presses on ($1,$2), moves to ($3,$4) in steps and
# stays there with the button held.
drag_to() {
  xdotool mousemove "$1" "$2"
  sleep 0.2
  xdotool mousedown 1
  sleep 0.1
  local step
  for step in 1 2 3 4 5 6 7 8; do
    xdotool mousemove $(($1 + ($3 - $1) * step / 8)) $(($2 + ($4 - $2) * step / 8))
    sleep 0.1
  done
  sleep 0.3
}
active() { xprop -root -notype _NET_ACTIVE_WINDOW | grep -o '0x[0-9a-f]*' | head -1; }
# Whether a window is in front; until the window manager names one (openbox
# may still be starting when the window maps), the window of class name $1
# is activated.
some_window_active() {
  local window
  window=$(active)
  [[ -n $window && $window != 0x0 ]] && return 0
  xdotool search --classname "$1" windowactivate >/dev/null 2>&1 || true
  return 1
}
hex() { printf '0x%x' "$1"; }

# Starts the program ($exe) as a run of its own named $1, with the switches
# after the name: its single instance, data and settings in private folders
# under $root, its standard error in $root/$1.stderr, its pid in pids[$1]
# (an associative array the test declares).
run_private() {
  local name=$1
  shift
  mkdir -m 700 "$root/$name-run"
  XDG_RUNTIME_DIR=$root/$name-run XDG_DATA_HOME=$root/$name-data \
    XDG_CONFIG_HOME=$root/$name-config "$exe" "$@" 2>"$root/$name.stderr" &
  pids[$name]=$!
  started+=("$!")
}

# A private X display of the given screen (1280x800x24 by default); sets
# DISPLAY and xvfb_pid. Xvfb writes its display number to the pipe once it
# accepts clients. It does not reset when its last client leaves (-noreset):
# the readiness checks connect and leave, and a client that arrives while
# the server resets is turned away.
start_display() {
  rm -f "$root/displayfd"
  mkfifo "$root/displayfd"
  Xvfb -displayfd 3 -screen 0 "${1:-1280x800x24}" -nolisten tcp -noreset \
    3>"$root/displayfd" 2>>"$root/xvfb.log" &
  xvfb_pid=$!
  started+=("$xvfb_pid")
  local number
  read -r number <"$root/displayfd" || return 1
  export DISPLAY=":$number"
}

# A private display with openbox as its window manager, 1280x800x24 unless
# a screen is given. A loaded
# machine may take a while to start openbox, up to a minute; a start in
# which openbox gives up is tried again on a new display, up to three times.
start_desktop() {
  wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; }
  local attempt openbox_pid
  for attempt in 1 2 3; do
    if start_display "${1:-1280x800x24}"; then
      openbox --sm-disable >>"$root/openbox.log" 2>&1 & openbox_pid=$!
      started+=("$openbox_pid")
      for _ in $(seq 600); do
        wm_ready && return 0
        kill -0 "$openbox_pid" 2>/dev/null || break
        sleep 0.1
      done
      kill -9 "$openbox_pid" 2>/dev/null || true
    fi
    kill -9 "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    echo "note: openbox did not start on display ${DISPLAY:-none} (attempt $attempt)" >&2
  done
  cat "$root/xvfb.log" "$root/openbox.log" >&2
  fail "openbox did not start"
}

# Opens the window that stands for the application in front: $1 is its
# class name, the rest the command that opens it (naming it so). openbox may
# still be starting when the window maps, so it is activated until the
# window manager names it active. Sets front to its window id.
start_front_window() {
  local classname=$1
  shift
  "$@" >/dev/null 2>&1 & started+=("$!")
  front_active() {
    local window
    window=$(active)
    [[ -n $window && $window != 0x0 ]] && return 0
    xdotool search --classname "$classname" windowactivate >/dev/null 2>&1 || true
    return 1
  }
  wait_for front_active || fail "the window $classname did not come to the front"
  front=$(active)
}
