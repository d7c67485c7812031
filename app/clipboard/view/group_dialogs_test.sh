#!/usr/bin/env bash
# The group dialogs of the real program under openbox, over an xterm that
# keeps the foreground: the bar's "+" opens "New group"; a typed name and
# Save add a tab, and the xterm is the active window again once the dialog
# has closed. Then "Manage groups" from the bar's menu: the last row dragged
# onto the first, the second switched off, Save; the bar shows the new order
# without the hidden group.
set -euo pipefail
exe=$1
source "$(dirname "$0")/../../platform/desktop_test_lib.sh"
start_desktop

start_front_window front-term xterm -geometry 80x12+20+20 -name front-term

export HOME=$root/home XDG_RUNTIME_DIR=$root/run XDG_DATA_HOME=$root/data SKELVORAN_SELFTEST=1
export SKELVORAN_PROBE_LOG=$root/probe.log
mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
"$exe" --selftest-platform --selftest-ui-panel >>"$root/out.log" 2>&1 & app=$!
started+=("$app")
fail_details() { echo "--- program output"; tail -20 "$root/out.log"; }
wait_events ready 1 || fail "the panel did not get ready"
panel=$(hex "$(field "$(last ready)" hwnd)")

# The middle of a control's screen rectangle "[x,y,w,h]".
middle() {
  local x y w h
  IFS=, read -r x y w h <<<"$(tr -d '[]' <<<"$1")"
  echo "$((x + w / 2)) $((y + h / 2))"
}
# The rectangle of a control in the last probe line of the kind of dialog.
control() { rect "$(grep "\"kind\":\"$1\"" "$SKELVORAN_PROBE_LOG" | tail -1)" "$2"; }
tabs() { grep -o '"tabs":\[[^]]*\]' <<<"$(last group_bar)" | cut -d: -f2 | tr -d '[]"'; }

xdotool mousemove 640 200
"$exe" --selftest-show
wait_events shown 1 || fail "the panel did not show"
[[ $(active) == "$front" ]] || fail "the show took the foreground"
wait_events group_bar 2 || fail "the bar gave no probe line after the show"

# New group, from the bar's "+" and then from the panel's key, Ctrl+N: each
# time the tab appears and the xterm is active again once the editor has
# closed. (The "Group saved" toast lies over the "+" for a while.)
for name in Alpha Beta Gamma; do
  bars=$(events group_bar)
  dialogs=$(events group_dialog)
  if [[ $name == Alpha ]]; then
    [[ $(field "$(last group_bar)" trailing_id) == group-create ]] ||
      fail "the bar's trailing button is not group-create: $(last group_bar)"
    read -r x y <<<"$(middle "$(rect "$(last group_bar)" trailing)")"
    xdotool mousemove "$x" "$y" click 1
  else
    xdotool key ctrl+n
  fi
  wait_events group_dialog $((dialogs + 1)) || fail "no editor for $name"
  wait_for sh -c "[ \"\$(xprop -root -notype _NET_ACTIVE_WINDOW | grep -o '0x[0-9a-f]*')\" = '$panel' ]" ||
    fail "the editor did not take the keyboard for $name"
  xdotool type --delay 20 "$name"
  read -r x y <<<"$(middle "$(control editor sv-dialog-ok)")"
  xdotool mousemove "$x" "$y" click 1
  wait_events group_bar $((bars + 1)) || fail "the bar was not reloaded after $name"
  wait_for sh -c "[ \"\$(xprop -root -notype _NET_ACTIVE_WINDOW | grep -o '0x[0-9a-f]*')\" = '$front' ]" ||
    fail "the xterm did not get the foreground back after $name ($(active))"
done
read -r first second third <<<"$(tabs | tr , ' ')"
[[ -n $third ]] || fail "three new groups are not three tabs: $(last group_bar)"

# Manage groups from the bar's menu, opened on the bar's free end; its one
# entry is clicked in the middle of the menu's window. The menu may close at
# once when the window manager's focus change back to the xterm reaches the
# program after the click: then it is opened again.
dialogs=$(events group_dialog)
read -r _ y <<<"$(middle "$(rect "$(last group_bar)" trailing)")"
windows() { xdotool search --onlyvisible --pid "$app" 2>/dev/null | sort; }
windows >"$root/windows.before"
menu_window() { windows | comm -13 "$root/windows.before" - | grep -q .; }
for attempt in 1 2 3; do
  xdotool mousemove 990 "$y" click 3
  wait_up_to 5 menu_window && break
  [[ $attempt == 3 ]] && fail "the bar's menu did not open"
done
menu=$(windows | comm -13 "$root/windows.before" - | head -1)
eval "$(xdotool getwindowgeometry --shell "$menu")"
xdotool mousemove "$((X + WIDTH / 2))" "$((Y + HEIGHT / 2))" click 1
wait_events group_dialog $((dialogs + 1)) || fail "no group manager"
[[ $(field "$(last group_dialog)" kind) == manager ]] || fail "the dialog is not the manager"
# The third row dragged onto the first: Gamma, Alpha, Beta.
dialogs=$(events group_dialog)
read -r x y <<<"$(middle "$(control manager "manage-group-$third")")"
read -r x1 y1 <<<"$(middle "$(control manager "manage-group-$first")")"
xdotool mousemove "$((x - 100))" "$y" mousedown 1
for step in 1 2 3 4 5 6 7 8; do
  xdotool mousemove "$((x - 100))" "$((y + (y1 - y) * step / 8))"
  sleep 0.05
done
xdotool mouseup 1
wait_events group_dialog $((dialogs + 1)) || fail "the drop did not reorder the rows"
# Beta switched off.
read -r x y <<<"$(middle "$(control manager "manage-group-visible-$second")")"
xdotool mousemove "$x" "$y" click 1
bars=$(events group_bar)
read -r x y <<<"$(middle "$(control manager sv-dialog-ok)")"
xdotool mousemove "$x" "$y" click 1
wait_events group_bar $((bars + 1)) || fail "the bar was not reloaded after Save"
[[ $(tabs) == "$third,$first" ]] || fail "the bar does not show Gamma, Alpha: $(last group_bar)"
[[ $(active) == "$front" ]] || fail "the manager moved the foreground ($(active))"

"$exe" --selftest-quit
wait_for sh -c "! kill -0 $app 2>/dev/null" || fail "--selftest-quit did not end the program"
echo "new groups, a reorder and a hidden group through the dialogs: ok"
