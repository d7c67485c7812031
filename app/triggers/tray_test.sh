#!/usr/bin/env bash
# The tray icon as real processes: a private D-Bus session bus with a
# StatusNotifierWatcher host (tray_host.py) beside a private X display with
# openbox. The program registers its item with the two-item menu in the
# settings' language; the host's Activate shows the panel, the menu's
# preference item asks for the preferences, and its exit item quits with the
# quit hooks in their order, the item leaving the bus; in Chinese the menu
# reads 偏好设置 and 退出应用.
set -euo pipefail
exe=$1
here=$(dirname "$0")
source "$here/../platform/desktop_test_lib.sh"
fail_details() {
  [[ -f $root/host.out ]] && tail -8 "$root/host.out"
  [[ -f $root/out.log ]] && grep -E "tray|quit hook|ERROR|WARN" "$root/out.log" | tail -8
}
start_desktop

# The session bus of this test alone.
dbus-daemon --session --nofork --print-address=5 5>"$root/bus" >/dev/null 2>&1 & started+=("$!")
wait_for test -s "$root/bus" || fail "the session bus did not start"
DBUS_SESSION_BUS_ADDRESS=$(head -1 "$root/bus")
export DBUS_SESSION_BUS_ADDRESS

mkfifo "$root/host.in"
/usr/bin/python3 "$here/tray_host.py" <"$root/host.in" >"$root/host.out" 2>&1 & started+=("$!")
exec 4>"$root/host.in"
wait_for grep -q '^ready' "$root/host.out" || fail "the notification host did not start"
host() { echo "$*" >&4; }
host_has() { grep -qx "$1" "$root/host.out"; }

export HOME=$root/home XDG_RUNTIME_DIR=$root/run XDG_DATA_HOME=$root/data SKELVORAN_SELFTEST=1
export SKELVORAN_PROBE_LOG=$root/probe.log
mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
config=$XDG_DATA_HOME/com.gwenlarch.skelvoran.selftest-platform/dev/config
mkdir -p "$config"

start() {  # the language, the count of ready lines to wait for
  echo "{\"appearance\":{\"language\":\"$1\"}}" >"$config/settings.json"
  : >"$root/out.log"
  "$exe" --selftest-platform >>"$root/out.log" 2>&1 & app=$!
  started+=("$app")
  wait_for test -f "$SKELVORAN_PROBE_LOG" || fail "no probe log"
  wait_events ready "$2" || fail "the panel did not get ready"
}
# Clicks the exit item and waits for the orderly end.
exit_through_menu() {
  host "click $1"
  wait_for sh -c "! kill -0 $app 2>/dev/null" || fail "the exit item did not end the program"
  status=0
  wait "$app" || status=$?
  [[ $status == 0 ]] || fail "the exit item ended the program with $status"
  order=$(grep -o 'quit hook: .*' "$root/out.log" | tr '\n' ',')
  [[ $order == "quit hook: core shutdown,quit hook: updater service stop,quit hook: tray removal,quit hook: single instance release," ]] ||
    fail "the quit hooks ran as: $order"
  wait_for sh -c "[ \$(grep -c '^gone' '$root/host.out') -ge $2 ]" || fail "the item stayed on the bus"
}

start en-US 1
wait_for host_has "menu Exit" || fail "the item or its English menu did not reach the host"
host_has "menu Preference" || fail "the menu has no Preference item"
[[ $(grep -c '^menu ' "$root/host.out") == 2 ]] || fail "the menu is not two items"
grep -q '^item :' "$root/host.out" || fail "the item has no bus name"
host_has "tooltip Skelvoran" || fail "the item's tooltip is not Skelvoran"

# Activate: the panel shows, with the source "tray".
host activate
wait_events shown 1 || fail "Activate did not show the panel"
[[ $(field "$(last shown)" source) == tray ]] || fail "the show names no tray source"
# The preference item asks for the preferences.
host "click Preference"
wait_for grep -q 'host request: OpenPreferences { source: TrayMenu }' "$root/out.log" ||
  fail "the preference item asked for nothing"
exit_through_menu Exit 1

# In Chinese.
start zh-CN 2
wait_for host_has "menu 退出应用" || fail "the Chinese menu did not reach the host"
host_has "menu 偏好设置" || fail "the Chinese menu has no preference item"
exit_through_menu 退出应用 2
echo "tray item, Activate, preference and exit items, Chinese menu: ok"
