#!/usr/bin/env bash
# The tray icon in an XEmbed notification area (trayer), with no session bus
# to publish a StatusNotifierItem on: a right click on the embedded icon
# opens the menu, and a click on its exit item ends the program in order,
# with status 0, no crash recorded and nothing started again.
set -euo pipefail
exe=$1
here=$(dirname "$0")
source "$here/../platform/desktop_test_lib.sh"
fail_details() {
  grep -E "tray|quit hook|crash|ERROR|WARN" "$log" 2>/dev/null | tail -8
  tail -5 "$root/out.log"
  cat "$state/last-crash.json" 2>/dev/null || true
}
start_desktop
unset DBUS_SESSION_BUS_ADDRESS

trayer --edge top --align right --widthtype request --height 32 --transparent false \
  >"$root/trayer.log" 2>&1 & started+=("$!")
tray_owner() { xprop -root _NET_SUPPORTING_WM_CHECK >/dev/null 2>&1 && xdotool search --class trayer >/dev/null 2>&1; }
wait_for tray_owner || fail "trayer did not start"

export HOME=$root/home XDG_RUNTIME_DIR=$root/run XDG_DATA_HOME=$root/data
mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
state=$XDG_DATA_HOME/com.gwenlarch.skelvoran/dev/state
log=$XDG_DATA_HOME/com.gwenlarch.skelvoran/logs/Skelvoran.log
config=$XDG_DATA_HOME/com.gwenlarch.skelvoran/dev/config
mkdir -p "$config"
echo '{"appearance":{"language":"en-US"},"onboarding":{"completed":true}}' >"$config/settings.json"

"$exe" >"$root/out.log" 2>&1 & app=$!
started+=("$app")

# The icon: a window of the program that the notification area took in.
embedded_icon() {
  local window parent
  for window in $(xdotool search --pid "$app" 2>/dev/null); do
    parent=$(xwininfo -children -id "$window" 2>/dev/null | sed -n 's/.*Parent window id: \(0x[0-9a-f]*\).*/\1/p')
    [[ -n $parent ]] || continue
    if xwininfo -id "$parent" -tree 2>/dev/null | grep -q '(has no name)\|trayer' &&
      [[ $(xwininfo -root -children | grep -c "$parent") == 0 ]]; then
      echo "$window"
      return 0
    fi
  done
  return 1
}
wait_up_to 30 embedded_icon >/dev/null || fail "the icon did not go into the notification area"
icon=$(embedded_icon)
sleep 0.5

# The menu: a popup window of the program that the right click maps.
before=$(xdotool search --onlyvisible --pid "$app" 2>/dev/null | sort)
xdotool mousemove --window "$icon" 8 8 click 3
menu_window() {
  comm -13 <(echo "$before") <(xdotool search --onlyvisible --pid "$app" 2>/dev/null | sort) | head -1 | grep .
}
wait_for menu_window >/dev/null || fail "the right click opened no menu"
menu=$(menu_window)
sleep 0.3
eval "$(xdotool getwindowgeometry --shell "$menu")"
# The exit item is the lower of the two.
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT * 3 / 4)) click 1

wait_for sh -c "! kill -0 $app 2>/dev/null" || fail "the exit item did not end the program"
status=0
wait "$app" || status=$?
[[ $status == 0 ]] || fail "the exit item ended the program with $status"
grep -q 'quit hook: tray removal' "$log" || fail "the quit hooks did not run"
! grep -q '"action"' "$state/last-crash.json" 2>/dev/null || fail "a crash was recorded"
sleep 1
! pgrep -f -- "^$exe" >/dev/null || fail "the program was started again"
[[ ! -e $state/running.json ]] || fail "running.json stayed behind"
echo "XEmbed tray exit: ok"
