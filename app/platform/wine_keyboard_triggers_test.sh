#!/usr/bin/env bash
# The keyboard trigger hook of the Windows program under Wine, on a private
# display with openbox and Wine's notepad in front: the global low-level
# hook that sees every key the user types runs only while the double tap or
# the Win+V takeover is configured. A start with both off has no hook; the
# double tap of Ctrl switched on while the program runs installs it, and a
# double tap typed over notepad shows the panel and hides it again; the
# Win+V takeover in its place keeps it, and Win+V shows the panel; both off
# remove it, and the panel's own key hook still serves the shown panel
# (Down and Escape). A start with Win+V on has the hook from its start, and
# a quit while it runs ends the program in order. The probe log's
# "keyboard_triggers" event tells the hook after each change, and the
# "keyboard-trigger-hook" thread, which holds the hook, is looked for among
# the process's threads.
# Arguments: the build folder (its deploy_programs built), the folder that
# keeps the Wine prefix between runs.
set -euo pipefail
build=$1
state=$2
source "$(dirname "$0")/desktop_test_lib.sh"
source "$(dirname "$0")/wine_test_lib.sh"

install_deploy "$build"
start_wine_desktop "$state/prefix"
settings='"appearance":{"language":"en-US"},"onboarding":{"completed":true}'
fresh_data_folders "{$settings}" com.gwenlarch.skelvoran.selftest-platform

fail_details() {
  grep -E 'keyboard|trigger|ERROR|WARN' "$root"/program*.out 2>/dev/null | tail -20
  grep '"event":"keyboard_triggers"' "$SKELVORAN_PROBE_LOG" 2>/dev/null
}
export SKELVORAN_PROBE_LOG=$root/probe.log
run() { SKELVORAN_SELFTEST=1 SKELVORAN_PROBE_LOG=$(windows_path "$SKELVORAN_PROBE_LOG") "$wine" "$exe" "$@"; }
# Forwards a settings patch to the running program and waits for the
# keyboard triggers it leads to; their event is $1's count after it.
patch_triggers() {
  local count=$1
  run "--selftest-settings={\"shortcuts\":$2}" || fail "the settings patch $2 did not hand over"
  wait_events keyboard_triggers "$count" || fail "the patch $2 reached no keyboard triggers"
  [[ $(events keyboard_triggers) == "$count" ]] || fail "the patch $2 applied the triggers twice"
}
hook() { field "$(last keyboard_triggers)" hook; }
# The number of threads named "keyboard-trigger-hook" in the processes of
# the program, as Wine's debugger lists the threads of the prefix with their
# names: a line of each process, then one of each of its threads (id,
# priority, name) indented by a tab. Nothing when no process of the program
# is listed.
hook_threads() {
  timeout 60 "$wine" winedbg --command "info thread" 2>/dev/null | tr -d '\r' |
    awk '/^[0-9a-f]/ { exe = $2; if (exe == "skelvoran.exe") listed = 1 }
         /^\t/ && exe == "skelvoran.exe" && $3 == "keyboard-trigger-hook" { n++ }
         END { if (listed) print n + 0 }'
}
hook_threads_are() { [[ $(hook_threads) == "$1" ]]; }

start_notepad

# Both off at the start: no hook.
run --selftest-platform --selftest-ui-panel >"$root/program.out" 2>&1 &
program=$!
started+=("$program")
wait_up_to 60 test -f "$SKELVORAN_PROBE_LOG" || fail "no probe log"
wait_up_to 60 wait_events ready 1 || fail "the program did not get ready"
[[ $(events keyboard_triggers) == 1 ]] || fail "the start applied the keyboard triggers $(events keyboard_triggers) times"
start=$(last keyboard_triggers)
[[ $(field "$start" win_v) == false && $(field "$start" double_tap) == disabled ]] ||
  fail "the start's triggers are not both off: $start"
[[ $(field "$start" wanted) == false && $(hook) == false ]] || fail "a hook with both triggers off: $start"
hook_threads_are 0 || fail "$(hook_threads) keyboard-trigger-hook threads run with both triggers off"
wait_for notepad_active || fail "the start took the foreground from notepad"

# The double tap of Ctrl on: the hook is installed, and a double tap over
# notepad shows the panel, a second one hides it.
patch_triggers 2 '{"doubleTap":{"key":"control"}}'
[[ $(field "$(last keyboard_triggers)" wanted) == true && $(hook) == true ]] ||
  fail "no hook with the double tap on: $(last keyboard_triggers)"
wait_for hook_threads_are 1 || fail "$(hook_threads) keyboard-trigger-hook threads with the double tap on"
grep -qF 'keyboard trigger hook installed' "$root/program.out" || fail "the installation was not logged"
wait_for notepad_active || fail "notepad lost the foreground"
xdotool key --delay 60 ctrl ctrl
wait_events shown 1 || fail "the double tap of Ctrl did not show the panel"
[[ $(field "$(last shown)" source) == double-tap ]] || fail "the panel was not shown by the double tap: $(last shown)"
sleep 0.5
xdotool key --delay 60 ctrl ctrl
wait_events hidden 1 || fail "a second double tap did not hide the panel"
wait_for notepad_active || fail "notepad lost the foreground when the panel hid"

# Win+V in the double tap's place: the hook stays, and Win+V shows the
# panel; Escape hides it.
patch_triggers 3 '{"doubleTap":{"key":"disabled"},"winV":true}'
[[ $(field "$(last keyboard_triggers)" win_v) == true && $(hook) == true ]] ||
  fail "no hook with Win+V on: $(last keyboard_triggers)"
[[ $(grep -c 'keyboard trigger hook \(installed\|removed\)' "$root/program.out") == 1 ]] ||
  fail "the hook came and went when Win+V took the double tap's place"
hook_threads_are 1 || fail "$(hook_threads) keyboard-trigger-hook threads with Win+V on"
sleep 0.3
xdotool key super+v
wait_events shown 2 || fail "Win+V did not show the panel"
[[ $(field "$(last shown)" source) == win-v ]] || fail "the panel was not shown by Win+V: $(last shown)"
sleep 0.5
xdotool key Escape
wait_events hidden 2 || fail "Escape did not hide the panel shown by Win+V"
wait_for notepad_active || fail "notepad lost the foreground when the panel hid"

# Both off: the hook is removed, and its thread has ended; a double tap
# does nothing, while the panel's own key hook still serves the panel.
patch_triggers 4 '{"winV":false}'
[[ $(field "$(last keyboard_triggers)" wanted) == false && $(hook) == false ]] ||
  fail "the hook stayed with both triggers off: $(last keyboard_triggers)"
hook_threads_are 0 || fail "$(hook_threads) keyboard-trigger-hook threads stayed with both triggers off"
grep -qF 'keyboard trigger hook removed' "$root/program.out" || fail "the removal was not logged"
xdotool key --delay 60 ctrl ctrl
sleep 1
[[ $(events shown) == 2 ]] || fail "a double tap showed the panel with the double tap off: $(last shown)"
alt_c
wait_events shown 3 || fail "Alt+C did not show the panel with the triggers off"
sleep 0.5
hook_keys=$(events hook_key)
xdotool key Down
wait_events hook_key $((hook_keys + 1)) || fail "the panel key hook did not take Down"
xdotool key Escape
wait_events hidden 3 || fail "Escape did not hide the panel with the triggers off"
run --selftest-quit
wait_up_to 30 sh -c "! kill -0 $program 2>/dev/null" || fail "--selftest-quit did not end the program"
wait "$program" || fail "the program did not end with 0"

# A start with Win+V on has the hook from its start; a quit while it runs
# ends the program in order.
fresh_data_folders "{$settings,\"shortcuts\":{\"winV\":true}}" com.gwenlarch.skelvoran.selftest-platform
rm -f "$SKELVORAN_PROBE_LOG"
run --selftest-platform --selftest-ui-panel >"$root/program-on.out" 2>&1 &
program=$!
started+=("$program")
wait_up_to 60 test -f "$SKELVORAN_PROBE_LOG" || fail "no probe log of the second start"
wait_up_to 60 wait_events ready 1 || fail "the second start did not get ready"
[[ $(field "$(last keyboard_triggers)" win_v) == true && $(hook) == true ]] ||
  fail "no hook at a start with Win+V on: $(last keyboard_triggers)"
wait_for hook_threads_are 1 || fail "$(hook_threads) keyboard-trigger-hook threads at a start with Win+V on"
run --selftest-quit
wait_up_to 30 sh -c "! kill -0 $program 2>/dev/null" || fail "the quit did not end the program with its hook"
wait "$program" || fail "the program with its hook did not end with 0"
grep -qF 'quit hook: core shutdown' "$root/program-on.out" || fail "the quit ran no quit hooks"
! grep -E 'did not finish within|could not be destroyed' "$root/program-on.out" ||
  fail "the quit with the hook running did not end in order"

echo "Wine: the keyboard trigger hook only while the double tap or Win+V is on, both working, the panel's key hook without it, a quit while it runs: ok"
