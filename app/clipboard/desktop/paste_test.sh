#!/usr/bin/env bash
# Paste-back as real processes under a private X display with openbox: two
# texts copied with xclip are captured; with a Tk text field in front,
# Alt+C, Down, Enter pastes the second row (the older copy) into the field,
# the field has the foreground again and the pasted text is not captured as
# a new item; Ctrl+2 in the open panel pastes the second row too.
set -euo pipefail
exe=$1
source "$(dirname "$0")/../../platform/desktop_test_lib.sh"
fail_details() { [[ -f $root/field.out ]] && tail -3 "$root/field.out"; }
# The field's text as it printed it last.
field_text() { grep '^text:' "$root/field.out" | tail -1 | cut -d: -f2-; }
field_is() { [[ $(field_text) == "$1" ]]; }
start_desktop

# The Tk text field in front, which prints its text on every change.
cat >"$root/field.tcl" <<'TCL'
wm title . paste-target
wm geometry . 400x60+50+50
entry .e -textvariable v -width 40
pack .e
focus -force .e
trace add variable v write {apply {{args} {puts "text:$::v"; flush stdout}}}
puts ready
flush stdout
TCL
wish "$root/field.tcl" >"$root/field.out" 2>&1 & started+=("$!")
wait_for grep -q '^ready' "$root/field.out" || fail "the Tk field did not start"
target=$(xdotool search --sync --name '^paste-target$' | head -1)
target=$(printf '0x%x' "$target")
field_active() {
  [[ $(active) == "$target" ]] && return 0
  xdotool windowactivate "$target" >/dev/null 2>&1 || true
  return 1
}
wait_for field_active || fail "the Tk field is not active"

export HOME=$root/home XDG_RUNTIME_DIR=$root/run XDG_DATA_HOME=$root/data SKELVORAN_SELFTEST=1
export SKELVORAN_PROBE_LOG=$root/probe.log
mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
"$exe" --selftest-platform --selftest-ui-panel --selftest-real-clipboard >>"$root/out.log" 2>&1 & first=$!
started+=("$first")
wait_for test -f "$SKELVORAN_PROBE_LOG" || fail "no probe log"
wait_events ready 1 || fail "the panel did not get ready"

echo -n "alpha older" | xclip -selection clipboard
wait_for sh -c "[ \$(grep -c '\"name\":\"ClipboardUpserted\"' '$SKELVORAN_PROBE_LOG') -ge 1 ]" ||
  fail "the first copy was not captured"
older=$(field "$(last core_event)" id)
sleep 0.3
echo -n "bravo newer" | xclip -selection clipboard
wait_for sh -c "[ \$(grep -c '\"name\":\"ClipboardUpserted\"' '$SKELVORAN_PROBE_LOG') -ge 2 ]" ||
  fail "the second copy was not captured"
newer=$(field "$(last core_event)" id)
[[ $older != "$newer" ]] || fail "both copies are one item"
wait_for field_active || fail "the Tk field lost the foreground"

# Alt+C, Down, Enter: the second row goes into the field.
xdotool key alt+c
wait_events shown 1 || fail "Alt+C did not show the panel"
[[ $(active) == "$target" ]] || fail "the show took the foreground"
sleep 0.3
xdotool key Down
sleep 0.2
xdotool key Return
wait_events paste_action 1 || fail "Enter fired no paste"
[[ $(field "$(last paste_action)" id) == "$older" ]] ||
  fail "Down did not move to the second row: $(last paste_action)"
wait_events pasted 1 || fail "the paste did not finish"
wait_for field_is "alpha older" || fail "the field holds '$(field_text)', not the second item"
[[ $(field "$(last hidden)" source) == paste ]] || fail "the paste did not hide the panel"
[[ $(active) == "$target" ]] || fail "the field does not have the foreground ($(active))"

# The system's own write is not captured again.
sleep 1
"$exe" --selftest-count
wait_events count 1 || fail "no count"
[[ $(field "$(last count)" total) == 2 ]] || fail "the paste was captured: $(last count)"

# Ctrl+2 in the open panel pastes the second row: a paste leaves the order
# of the rows as it was, so that is the older copy again.
xdotool key alt+c
wait_events shown 2 || fail "Alt+C did not show the panel again"
sleep 0.3
xdotool key ctrl+2
wait_events quick_paste_action 1 || fail "Ctrl+2 fired no quick paste"
[[ $(field "$(last quick_paste_action)" key) == 2 ]] || fail "Ctrl+2 is no quick paste of 2"
wait_events pasted 2 || fail "the quick paste did not finish"
wait_for field_is "alpha olderalpha older" || fail "Ctrl+2 left the field at '$(field_text)'"
[[ $(active) == "$target" ]] || fail "the quick paste left the field without the foreground"

"$exe" --selftest-quit
wait_for sh -c "! kill -0 $first 2>/dev/null" || fail "--selftest-quit did not end the panel"
echo "capture, Alt+C Down Enter paste-back, focus, no re-capture and Ctrl+2: ok"
