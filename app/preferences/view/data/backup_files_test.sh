#!/usr/bin/env bash
# Backup files through the real program under a private X display with
# openbox. A platform self-test start opens the export dialog (the demo
# "export"), takes a typed password, and writes the backup through the save
# dialog driven by xdotool. Handed to the program, that file opens the
# preferences window with its import dialog, at a first start and at a
# second launch, and each import ends in the log.
set -euo pipefail
exe=$1
source "$(dirname "$0")/../../../platform/desktop_test_lib.sh"
# The self-test start logs to its standard error, an ordinary start to its
# log file; a file not there yet is skipped.
app_log() {
  cat "$root/out.log" "$XDG_DATA_HOME/com.gwenlarch.skelvoran/logs/Skelvoran.log" 2>/dev/null || true
}
fail_details() { app_log | grep -E "backup|host request|ERROR|WARN" | tail -8; }
# A grep -q that stops early would fail the pipe.
logged() { app_log | grep -F "$1" >/dev/null; }
start_desktop 1920x1200x24

export HOME=$root/home XDG_RUNTIME_DIR=$root/run XDG_DATA_HOME=$root/data
mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
settings='{"appearance":{"language":"en-US"},"onboarding":{"completed":true}}'
for identifier in com.gwenlarch.skelvoran com.gwenlarch.skelvoran.selftest-platform; do
  mkdir -p "$XDG_DATA_HOME/$identifier/dev/config"
  echo "$settings" >"$XDG_DATA_HOME/$identifier/dev/config/settings.json"
done
backup=$root/exported.skelvoranbak
password='correct horse'

# The platform self-test start answers where an element shows.
export SKELVORAN_PROBE_LOG=$root/probe.log
selftest() { SKELVORAN_SELFTEST=1 "$exe" "$@" || fail "$* did not hand over"; }
shown() { [[ -n $(element "$1") ]]; }
preferences() { xdotool search --onlyvisible --name '^Preferences$' 2>/dev/null | head -1; }

# Three records to back up, seeded into the self-test start's store.
SKELVORAN_SELFTEST=1 SV_PREFERENCES_DEMO=export "$exe" --selftest-platform --selftest-ui-panel \
  >>"$root/out.log" 2>&1 & app=$!
started+=("$app")
wait_events ready 1 || fail "the self-test start did not get ready"
selftest --selftest-seed=3
wait_events seeded 1 || fail "the self-test start seeded no records"
# The panel's footer chip opens the preferences window, where the demo
# opens the export dialog.
selftest --selftest-show
wait_events shown 1 || fail "--selftest-show showed nothing"
click_element footer-preferences
wait_for shown backup-password || fail "the export dialog did not open"
click_element backup-password
xdotool type --delay 20 "$password"
click_element sv-dialog-ok
save_dialog() { xdotool search --onlyvisible --name '^Save' 2>/dev/null | head -1; }
wait_for sh -c "xdotool search --onlyvisible --name '^Save' >/dev/null 2>&1" ||
  fail "no save dialog opened"
dialog=$(save_dialog)
xdotool windowactivate --sync "$dialog" key --clearmodifiers ctrl+a
xdotool type --delay 20 "$backup"
xdotool key --clearmodifiers Return
wait_for test -s "$backup" || fail "the save dialog wrote no backup"
[[ $(head -c 12 "$backup") == SKELVORANBAK ]] || fail "the backup is not encrypted: $(head -c 12 "$backup" | od -c)"
selftest --selftest-quit
wait_for sh -c "! kill -0 $app 2>/dev/null" || fail "the self-test start did not quit"
# Its standard error reaches the file when it ends.
wait_for logged "history backup exported: $backup" || fail "the export was not logged"
unset SKELVORAN_PROBE_LOG

# Imports with the dialog's keys: the password, then Tab to OK past the
# mode, the settings box and Cancel.
import_in() {  # the preferences window
  wait_for sh -c "[ \"\$(xdotool getactivewindow 2>/dev/null)\" = $1 ]" ||
    xdotool windowactivate --sync "$1"
  xdotool type --delay 20 "$password"
  xdotool key --delay 50 Tab Tab Tab Tab space
}

# A first start with the file: the window with the import dialog.
"$exe" "$backup" >>"$root/out.log" 2>&1 & app=$!
started+=("$app")
wait_up_to 60 sh -c "xdotool search --onlyvisible --name '^Preferences\$' >/dev/null 2>&1" ||
  fail "a start with the backup opened no preferences window"
wait_for logged "backup import requested from Launch: $backup" || fail "the start asked for no import"
import_in "$(preferences)"
wait_for logged "history backup imported: 3 items, 0 skipped" ||
  fail "the first start's import did not bring the record"

# A second launch with the file: the same window, a new import dialog.
"$exe" "$backup" || fail "the second launch did not hand over"
wait_for logged "backup import requested from SecondLaunch: $backup" ||
  fail "the second launch asked for no import"
import_in "$(preferences)"
wait_for logged "history backup imported: 0 items, 3 skipped" ||
  fail "the second launch's import did not skip the duplicate"
[[ $(xdotool search --onlyvisible --name '^Preferences$' | grep -c .) == 1 ]] ||
  fail "more than one preferences window"
"$exe" --quit || true
wait_for sh -c "! kill -0 $app 2>/dev/null" || fail "the ordinary start did not quit"
echo "backup files: written through the save dialog, imported at a first start and a second launch: ok"
