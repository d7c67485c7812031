#!/usr/bin/env bash
# The preferences and onboarding self-test scripts as real processes under
# openbox. The preferences script ends 0 with every value true, leaves LAN
# sync off and the tray icon as it was, and leaves no backup or export
# behind; under the theme gate its window opens and stays, with no result
# line, until SIGTERM. The onboarding script finishes the window through its
# own finish and ends 0 with completion stored; under the theme gate the
# window stays open. A copy of the executable beside "portable.txt" refuses
# both scripts, exit 1, and its items and settings stay as they were.
set -euo pipefail
exe=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../platform/desktop_test_lib.sh"
export SKELVORAN_SELFTEST=1 HOME=$root TMPDIR=$root/tmp
mkdir -p "$TMPDIR"
fail_details() { for log in "$root"/*.stderr; do echo "--- $log"; grep -v DEBUG "$log" | tail -8; done; }
start_desktop

declare -A pids
ended_with() {  # name, exit status
  local status=0
  wait "${pids[$1]}" || status=$?
  [[ $status == "$2" ]] || fail "$1 ended with $status, not $2"
}
logged() { grep -qF "$2" "$root/$1.stderr"; }  # name, text
# The settings file of a run's self-test data; written before the start.
settings_of() { echo "$root/$1-data/com.gwenlarch.skelvoran.selftest-$2/dev/config/settings.json"; }
given_settings() {  # run name, mode, JSON
  local file
  file=$(settings_of "$1" "$2")
  mkdir -p "$(dirname "$file")"
  echo "$3" >"$file"
}
json_value() { python3 -c "import json,sys; d=json.load(open(sys.argv[1])); print(json.dumps(eval('d'+sys.argv[2])))" "$@"; }
visible_window() { xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1; }

# LAN sync on and the tray icon off before the script: it leaves LAN sync
# off and puts the tray icon back.
given_settings prefs preferences \
  '{"appearance":{"language":"en-US"},"onboarding":{"completed":true},"general":{"trayIcon":false},"sync":{"lan":{"enabled":true}}}'
given_settings prefsgate preferences '{"appearance":{"language":"en-US"},"onboarding":{"completed":true}}'
given_settings onboarding onboarding '{"appearance":{"language":"en-US"}}'
given_settings onboardinggate onboarding '{"appearance":{"language":"en-US"}}'
run_private prefs --selftest-preferences
run_private onboarding --selftest-onboarding
SV_THEME_GATE=1 run_private prefsgate --selftest-preferences
SV_THEME_GATE=1 run_private onboardinggate --selftest-onboarding

ended_with prefs 0
logged prefs "[INFO Skelvoran::selftest] preferences selftest: opened=true switched=true setting_updated=true shortcut_conflict_checked=true shortcut_recording_checked=true import_confirmation_checked=true storage_overview_checked=true storage_category_cleanup_checked=true storage_source_cleanup_checked=true readable_export_checked=true lan_sync_checked=true search_checked=true select_label_checked=true number_unit_checked=true overview_load_finished=true" ||
  fail "the preferences script did not report every value true"
prefs_settings=$(settings_of prefs preferences)
[[ $(json_value "$prefs_settings" "['sync']['lan']['enabled']") == false ]] ||
  fail "the preferences script left LAN sync on"
[[ $(json_value "$prefs_settings" "['general']['trayIcon']") == false ]] ||
  fail "the preferences script did not put the tray icon back"
leftovers=$(find "$root" \( -name '*.skelvoranbak' -o -name 'history*.md' -o -name 'skelvoran-preferences-selftest-*' \) -print)
[[ -z $leftovers ]] || fail "the preferences script left files behind: $leftovers"

ended_with onboarding 0
logged onboarding "[INFO Skelvoran::selftest] onboarding selftest: opened=true completed=true" ||
  fail "the onboarding script did not complete"
[[ $(json_value "$(settings_of onboarding onboarding)" "['onboarding']['completed']") == true ]] ||
  fail "the onboarding's settings do not read completed"

# Under the theme gate both windows open and stay, and no script runs.
wait_for visible_window "Preferences" || fail "the gated preferences window did not open"
wait_for visible_window "Welcome to Skelvoran" || fail "the gated onboarding window did not open"
xprop -id "$(xdotool search --onlyvisible --name '^Preferences$' | head -1)" WM_NAME |
  grep -q 'Preferences' || fail "xprop does not find the gated preferences window"
if [[ -n ${SV_SHOTS:-} ]]; then import -window root "$SV_SHOTS/theme-gate.png"; fi
# Longer than the scripts' wait.
sleep 4
for gated in prefsgate onboardinggate; do
  kill -0 "${pids[$gated]}" 2>/dev/null || fail "$gated ended under the theme gate"
  ! logged "$gated" "selftest: opened=" || fail "$gated ran its script under the theme gate"
done
visible_window "Welcome to Skelvoran" || fail "the gated onboarding window closed"
kill -TERM "${pids[prefsgate]}" "${pids[onboardinggate]}"
wait_for sh -c "! kill -0 ${pids[prefsgate]} 2>/dev/null && ! kill -0 ${pids[onboardinggate]} 2>/dev/null" ||
  fail "SIGTERM did not end the gated runs"

# ---- a portable copy ----
copy=$root/portable
mkdir -p "$copy/data/dev/config"
cp "$exe" "$copy/skelvoran"
touch "$copy/portable.txt"
echo '{"appearance":{"language":"en-US"},"onboarding":{"completed":true},"general":{"trayIcon":false}}' \
  >"$copy/data/dev/config/settings.json"
# An item in its store, captured from the clipboard.
export SKELVORAN_PROBE_LOG=$root/probe.log
exe=$copy/skelvoran run_private fill --selftest-platform --selftest-real-clipboard
wait_up_to 60 wait_events ready 1 || fail "the portable copy did not get ready"
echo -n "kept in the portable copy" | xclip -selection clipboard
wait_for grep -q '"name":"ClipboardUpserted"' "$SKELVORAN_PROBE_LOG" || fail "the copy was not captured"
kill -TERM "${pids[fill]}"
wait "${pids[fill]}" || true
unset SKELVORAN_PROBE_LOG
items() { sqlite3 "$copy/data/dev/db/clipboard.db" "SELECT COUNT(*) FROM clipboard_items"; }
before_items=$(items)
[[ $before_items -ge 1 ]] || fail "the portable copy's store holds no item"
before_settings=$(sha256sum <"$copy/data/dev/config/settings.json")

exe=$copy/skelvoran run_private portablepreferences --selftest-preferences
exe=$copy/skelvoran run_private portableonboarding --selftest-onboarding
for script in preferences onboarding; do
  ended_with "portable$script" 1
  logged "portable$script" "[ERROR Skelvoran::selftest] $script selftest refused: the data directory $copy/data is a portable copy's, not the self-test's own" ||
    fail "the portable copy did not refuse the $script script"
done
[[ $(items) == "$before_items" ]] || fail "the portable copy's items changed: $before_items, now $(items)"
[[ $(sha256sum <"$copy/data/dev/config/settings.json") == "$before_settings" ]] ||
  fail "the portable copy's settings changed: $(cat "$copy/data/dev/config/settings.json")"
echo "window self-test scripts passed"
