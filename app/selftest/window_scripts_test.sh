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

# Fills the store of a probe run of the executable $2 (named $1) with the
# texts after them, copied to the clipboard one by one, then ends it.
fill_store() {
  local name=$1 program=$2 count=0
  shift 2
  export SKELVORAN_PROBE_LOG=$root/$name.probe
  exe=$program run_private "$name" --selftest-platform --selftest-real-clipboard
  wait_up_to 60 wait_events ready 1 || fail "$name did not get ready"
  for text in "$@"; do
    echo -n "$text" | xclip -selection clipboard
    count=$((count + 1))
    wait_for sh -c "[ \$(grep -c '\"name\":\"ClipboardUpserted\"' '$SKELVORAN_PROBE_LOG') -ge $count ]" ||
      fail "$name did not capture $text"
  done
  kill -TERM "${pids[$name]}"
  wait "${pids[$name]}" || true
  unset SKELVORAN_PROBE_LOG
}
items_in() { sqlite3 "$1" "SELECT group_concat(content || ':' || is_favorite, ',') FROM (SELECT * FROM clipboard_items ORDER BY content)"; }

# A favourite and a plain text in the store of the preferences script: the
# clean-ups delete the plain text, the favourite stays and is exported.
fill_store prefsfill "$exe" "kept favourite" "cleared plain text"
prefs_db=$root/prefs-data/com.gwenlarch.skelvoran.selftest-preferences/dev/db
mkdir -p "$(dirname "$prefs_db")"
mv "$root/prefsfill-data/com.gwenlarch.skelvoran.selftest-platform/dev/db" "$prefs_db"
sqlite3 "$prefs_db/clipboard.db" "UPDATE clipboard_items SET is_favorite = 1 WHERE content = 'kept favourite'"
[[ $(items_in "$prefs_db/clipboard.db") == "cleared plain text:0,kept favourite:1" ]] ||
  fail "the preferences store holds $(items_in "$prefs_db/clipboard.db")"

# The tray icon off before the script: it puts it back. LAN sync off in
# one run, on in the other: both leave it off.
given_settings prefs preferences \
  '{"appearance":{"language":"en-US"},"onboarding":{"completed":true},"general":{"trayIcon":false}}'
given_settings prefslan preferences \
  '{"appearance":{"language":"en-US"},"onboarding":{"completed":true},"sync":{"lan":{"enabled":true}}}'
given_settings prefsgate preferences '{"appearance":{"language":"en-US"},"onboarding":{"completed":true}}'
given_settings onboarding onboarding '{"appearance":{"language":"en-US"}}'
given_settings onboardinggate onboarding '{"appearance":{"language":"en-US"}}'
run_private prefs --selftest-preferences
run_private prefslan --selftest-preferences
run_private onboarding --selftest-onboarding
SV_THEME_GATE=1 run_private prefsgate --selftest-preferences
SV_THEME_GATE=1 run_private onboardinggate --selftest-onboarding

all_true="[INFO Skelvoran::selftest] preferences selftest: opened=true switched=true setting_updated=true shortcut_conflict_checked=true shortcut_recording_checked=true import_confirmation_checked=true storage_overview_checked=true storage_category_cleanup_checked=true storage_source_cleanup_checked=true readable_export_checked=true lan_sync_checked=true search_checked=true select_label_checked=true number_unit_checked=true overview_load_finished=true"
for run in prefs prefslan; do
  ended_with $run 0
  logged $run "$all_true" || fail "the preferences script of $run did not report every value true"
  [[ $(json_value "$(settings_of $run preferences)" "['sync']['lan']['enabled']") == false ]] ||
    fail "the preferences script of $run left LAN sync on"
done
[[ $(json_value "$(settings_of prefs preferences)" "['general']['trayIcon']") == false ]] ||
  fail "the preferences script did not put the tray icon back"
[[ $(items_in "$prefs_db/clipboard.db") == "kept favourite:1" ]] ||
  fail "after the clean-ups the store holds $(items_in "$prefs_db/clipboard.db")"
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
# SV_SHOTS names a folder for pictures of the two windows' first state.
if [[ -n ${SV_SHOTS:-} ]]; then
  import -window "$(xdotool search --onlyvisible --name '^Preferences$' | head -1)" "$SV_SHOTS/preferences-gate.png"
  import -window "$(xdotool search --onlyvisible --name '^Welcome to Skelvoran$' | head -1)" "$SV_SHOTS/onboarding-gate.png"
fi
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
# A plain text in its store, which the clean-ups would delete.
fill_store portablefill "$copy/skelvoran" "kept in the portable copy"
items() { items_in "$copy/data/dev/db/clipboard.db"; }
before_items=$(items)
[[ $before_items == "kept in the portable copy:0" ]] || fail "the portable copy's store holds $before_items"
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
