#!/usr/bin/env bash
# The mouse triggers as real processes under a private X display with
# openbox, beside a Tk window that logs every button event it gets: with the
# middle trigger, a middle click toggles the panel and the window gets
# nothing of it, a middle click on the panel passes to the panel, and a
# middle drag reaches the window as a press, its motion and its release
# without toggling; a click outside the panel hides it, and so does the
# foreground moving to another application; with the back
# trigger, button 8 toggles the panel on its release and never reaches the
# window, while the forward button passes.
set -euo pipefail
exe=$1
source "$(dirname "$0")/../platform/desktop_test_lib.sh"
fail_details() { [[ -f $root/peer.out ]] && tail -8 "$root/peer.out"; }
start_desktop

cat >"$root/peer.tcl" <<'TCL'
wm title . mouse-peer
wm geometry . 500x400+20+20
bind . <ButtonPress> {puts "press %b"; flush stdout}
bind . <ButtonRelease> {puts "release %b"; flush stdout}
bind . <B2-Motion> {puts "drag %X"; flush stdout}
puts ready
flush stdout
TCL
wish "$root/peer.tcl" >"$root/peer.out" 2>&1 & started+=("$!")
wait_for grep -q '^ready' "$root/peer.out" || fail "the Tk window did not start"
# A second application to move the foreground to.
xmessage -geometry 200x80+900+650 -name other-window other >/dev/null 2>&1 & started+=("$!")
peer_lines() { grep -c "^$1" "$root/peer.out" || true; }
# No new line of the peer for a moment.
peer_quiet() {
  local before
  before=$(wc -l <"$root/peer.out")
  sleep 0.4
  [[ $(wc -l <"$root/peer.out") == "$before" ]] || fail "the window got: $(tail -n +$((before + 1)) "$root/peer.out" | tr '\n' ' ')"
}

export HOME=$root/home XDG_RUNTIME_DIR=$root/run XDG_DATA_HOME=$root/data SKELVORAN_SELFTEST=1
export SKELVORAN_PROBE_LOG=$root/probe.log
mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
config=$XDG_DATA_HOME/com.gwenlarch.skelvoran.selftest-platform/dev/config
mkdir -p "$config"

start() {  # the mouse trigger, the count of ready lines to wait for
  echo "{\"shortcuts\":{\"mouseTrigger\":\"$1\"}}" >"$config/settings.json"
  "$exe" --selftest-platform --selftest-ui-panel >>"$root/out.log" 2>&1 & app=$!
  started+=("$app")
  wait_for test -f "$SKELVORAN_PROBE_LOG" || fail "no probe log"
  wait_events ready "$2" || fail "the panel did not get ready"
  sleep 0.3
}
stop() {
  "$exe" --selftest-quit
  wait_for sh -c "! kill -0 $app 2>/dev/null" || fail "--selftest-quit did not end the program"
}
# A middle click at a point, as the user gives it.
middle_click() { xdotool mousemove "$1" "$2" mousedown 2 sleep 0.1 mouseup 2; }

start middle 1
grep -q 'mouse trigger: Some(Middle)' "$root/out.log" ||
  fail "the start did not log the mouse trigger"

# A middle click on the window shows the panel; the window sees nothing.
middle_click 60 60
wait_events shown 1 || fail "the middle click did not show the panel"
[[ $(field "$(last shown)" source) == mouse-button ]] || fail "the show names no mouse-button source"
peer_quiet
panel=$(hex "$(field "$(last shown)" hwnd)")
# The panel opened at the cursor: a middle click on it is the panel's own.
middle_click 200 200
sleep 0.4
[[ $(events hidden) == 0 ]] || fail "a middle click on the panel toggled it"
# Another middle click on the window hides it. openbox puts the frame at
# +20+20 with its title bar on top, so the window's own area starts some 22
# pixels lower: points beside the panel are taken well below that.
middle_click 40 300
wait_events hidden 1 || fail "the second middle click did not hide the panel"
[[ $(field "$(last hidden)" source) == mouse-button ]] || fail "the hide names no mouse-button source"
peer_quiet

# A middle drag reaches the window and leaves the panel alone.
xdotool mousemove 100 100 mousedown 2 sleep 0.1 mousemove 110 100 sleep 0.1 mousemove 140 100 \
  sleep 0.1 mousemove 180 100 sleep 0.1 mouseup 2
wait_for grep -q '^release 2' "$root/peer.out" || fail "the drag's release did not reach the window"
[[ $(peer_lines "press 2") == 1 ]] || fail "the drag did not reach the window as one press"
[[ $(peer_lines "drag") -ge 1 ]] || fail "the drag's motion did not reach the window"
sleep 0.3
[[ $(events shown) == 1 ]] || fail "the middle drag toggled the panel"
# The grab is back: the next middle click toggles again.
middle_click 60 60
wait_events shown 2 || fail "no middle trigger after the drag"
peer_quiet

# A left click outside hides the panel and reaches the window.
xdotool mousemove 40 300 click 1
wait_events hidden 2 || fail "the click outside did not hide the panel"
[[ $(field "$(last hidden)" source) == outside-click ]] || fail "the hide names no outside-click source"
wait_for grep -q '^release 1' "$root/peer.out" || fail "the click outside did not reach the window"

# The foreground moving to another application hides the panel too.
middle_click 60 60
wait_events shown 3 || fail "no middle trigger after the click outside"
xdotool search --sync --classname other-window windowactivate
wait_events hidden 3 || fail "the foreground moving away did not hide the panel"
[[ $(field "$(last hidden)" source) == outside-click ]] || fail "the foreground hide names no outside-click source"
stop

# The back button: the panel toggles on the release, the window gets
# nothing; the forward button passes.
start back 2
shows=$(events shown)
hides=$(events hidden)
xdotool mousemove 60 60 mousedown 8
sleep 0.4
[[ $(events shown) == "$shows" ]] || fail "the back button toggled on its press"
xdotool mouseup 8
wait_events shown $((shows + 1)) || fail "the back button did not toggle on its release"
[[ $(field "$(last shown)" source) == mouse-button ]] || fail "the back show names no mouse-button source"
peer_quiet
xdotool mousemove 40 300 click 9
wait_for grep -q '^release 9' "$root/peer.out" || fail "the forward button did not reach the window"
[[ $(events shown) == $((shows + 1)) && $(events hidden) == "$hides" ]] || fail "the forward button toggled"
xwininfo -id "$panel" | grep -q IsViewable || fail "the panel is not mapped"
stop
echo "middle click, middle drag, click outside, foreground left, back and forward buttons: ok"
