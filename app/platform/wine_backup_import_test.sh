#!/usr/bin/env bash
# An encrypted backup imported into the Windows program under Wine, on a
# private display with openbox, through the dialogs a user goes through. A
# platform self-test start seeds records (texts, pictures, file lists) and
# writes an encrypted backup of them through the export dialog and the save
# dialog of Windows. A second self-test start, on a fresh data folder with
# seven records of its own, shows the preferences' data page, is given the
# file through the page's import button and the open dialog of Windows, and
# imports it with the password. Afterwards the data folder holds no staging
# folder of the import (where the decrypted database, settings and pictures
# pass through), every record of both is in the history, and the data page,
# still open, counts them.
# SV_SCREENSHOTS=<folder> keeps pictures of the data page before and after.
# Arguments: the build folder (its deploy_programs built), the folder that
# keeps the Wine prefix between runs.
set -euo pipefail
build=$1
state=$2
source "$(dirname "$0")/desktop_test_lib.sh"
source "$(dirname "$0")/wine_test_lib.sh"

install_deploy "$build"
start_wine_desktop "$state/prefix"
settings='{"appearance":{"language":"en-US"},"onboarding":{"completed":true}}'
identifier=com.gwenlarch.skelvoran.selftest-platform
fresh_data_folders "$settings" "$identifier"
data=$local_app_data/$identifier/dev
database=$data/db/clipboard.db
shot() { [[ -z ${SV_SCREENSHOTS:-} ]] || import -window root "$SV_SCREENSHOTS/$1.png"; }
app_log() { cat "$root"/*.out 2>/dev/null || true; }
fail_details() { app_log | grep -E 'backup|temporary|ERROR|WARN' | tail -12; }
logged() { app_log | grep -F "$1" >/dev/null; }
backup=$root/history.skelvoranbak
password='correct horse'

# The self-test starts run through a launcher, which element() runs too.
export SKELVORAN_PROBE_LOG=$root/probe.log
exe_path=$exe
exe=$root/launch-selftest
printf '#!/bin/sh\nSKELVORAN_SELFTEST=1 SKELVORAN_PROBE_LOG="%s" exec "%s" "%s" "$@"\n' \
  "$(windows_path "$SKELVORAN_PROBE_LOG")" "$wine" "$exe_path" >"$exe"
chmod +x "$exe"
selftest() { "$exe" "$@" || fail "$* did not hand over"; }
shown() { [[ -n $(element "$1") ]]; }
element_text() {
  element "$1" >/dev/null
  field "$(last element)" text
}
# Starts a self-test with the environment assignments given as arguments,
# its output in $1.out; seeds $2 records and opens the preferences window
# through the panel's footer. Sets app.
start_selftest() {
  local name=$1 records=$2
  shift 2
  env "$@" "$exe" --selftest-platform --selftest-ui-panel >"$root/$name.out" 2>&1 &
  app=$!
  started+=("$app")
  local ready shown seeded
  ready=$(events ready) shown=$(events shown) seeded=$(events seeded)
  wait_up_to 120 wait_events ready $((ready + 1)) || fail "the $name start did not get ready"
  selftest --selftest-seed="$records"
  wait_up_to 300 wait_events seeded $((seeded + 1)) || fail "the $name start seeded no records"
  selftest --selftest-show
  wait_up_to 30 wait_events shown $((shown + 1)) || fail "the $name start showed no panel"
  click_element footer-preferences
}
quit_selftest() {
  selftest --selftest-quit
  wait_up_to 60 sh -c "! kill -0 $app 2>/dev/null" || fail "the self-test start did not quit"
}

# The backup: the export demo opens the export dialog with the window.
start_selftest export 30 SV_PREFERENCES_DEMO=export
wait_up_to 30 shown backup-password || fail "the export dialog did not open"
preferences=$(hex "$(xdotool search --onlyvisible --name '^Preferences$' | head -1)")
click_element backup-password
xdotool type --delay 20 "$password"
click_element sv-dialog-ok
# The save and open dialogs have no title under Wine: the window that takes
# the front from the preferences. Its file name field has the focus.
save_dialog_active() {
  local window
  window=$(active)
  [[ -n $window && $window != 0x0 && $window != "$preferences" ]]
}
wait_up_to 60 save_dialog_active || fail "no save dialog opened"
sleep 1
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 20 "$(windows_path "$backup")"
xdotool key --clearmodifiers Return
wait_up_to 120 logged "history backup exported" || fail "the export was not logged"
[[ $(head -c 12 "$backup") == SKELVORANBAK ]] || fail "the backup is not encrypted"
exported=$(sqlite3 -readonly "file:$database?mode=ro" "SELECT COUNT(*) FROM clipboard_items")
images=$(sqlite3 -readonly "file:$database?mode=ro" "SELECT COUNT(*) FROM clipboard_items WHERE kind = 'image'")
[[ $images -gt 0 ]] || fail "the backup holds no picture"
quit_selftest

# The import, into a history of seven records, the data page open.
fresh_data_folders "$settings" "$identifier"
start_selftest import 7 SV_PREFERENCES_TAB=data
total_reads() { [[ $(element_text overview-tile-total) == "Total records: $1" ]]; }
wait_up_to 30 total_reads 7 || fail "the data page counts $(element_text overview-tile-total)"
shot data-page-before-import
# The data page's import button, scrolled into the window, and the open
# dialog of Windows, its file name field in front.
import_button=action-backup.importHistory
in_window() {
  local bottom
  bottom=$(element "$import_button" | cut -d, -f4)
  [[ -n $bottom && $bottom -lt 760 ]]
}
xdotool mousemove 700 500
for _ in $(seq 20); do in_window && break; xdotool click 5; sleep 0.2; done
in_window || fail "the import button does not come into the window"
preferences=$(hex "$(xdotool search --onlyvisible --name '^Preferences$' | head -1)")
click_element "$import_button"
wait_up_to 60 save_dialog_active || fail "no open dialog opened"
sleep 1
xdotool type --delay 20 "$(windows_path "$backup")"
xdotool key --clearmodifiers Return
wait_up_to 60 shown backup-import-password || fail "the backup opened no import dialog"
click_element backup-import-password
xdotool type --delay 20 "$password"
click_element sv-dialog-ok
wait_up_to 300 logged "history backup imported:" || fail "the import did not end"
# The seeds of both starts begin alike: the import's own seven come again
# in the backup and are skipped as duplicates.
result=$(app_log | grep -o "history backup imported: [0-9]* items, [0-9]* skipped" | tail -1)
imported=$(awk '{ print $4 }' <<<"$result")
skipped=$(awk '{ print $6 }' <<<"$result")
[[ $((imported + skipped)) == "$exported" ]] || fail "the import read $result of $exported records"
leftovers=$(find "$data" "$data/db" -maxdepth 1 \( -name '.tmp*' -o -name '*.importing' -o -name '*.previous' \))
[[ -z $leftovers ]] || fail "the import left behind: $leftovers"
! logged "failed to remove" || fail "a staging folder could not be removed"
total=$((imported + 7))
[[ $(sqlite3 -readonly "file:$database?mode=ro" "SELECT COUNT(*) FROM clipboard_items") == "$total" ]] ||
  fail "the history does not hold the $total records"
[[ $(find "$data/resources/clipboard-images" -type f | grep -c .) -ge $images ]] ||
  fail "the backup's pictures are not in the images folder"
wait_up_to 30 total_reads "$total" ||
  fail "the open data page counts $(element_text overview-tile-total) after the import of $total"
shot data-page-after-import
quit_selftest
echo "Wine backup import: an encrypted backup written through the save dialog, imported with its password, no staging folder left, the open data page counts the records: ok"
