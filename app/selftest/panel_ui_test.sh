#!/usr/bin/env bash
# "--selftest-panel-ui" under openbox: every check of its sections passes
# and the run ends with 0; an accessibility dump is written where
# SKELVORAN_A11Y_DUMP says.
set -euo pipefail
exe=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../platform/desktop_test_lib.sh"
export SKELVORAN_SELFTEST=1 HOME=$root XDG_RUNTIME_DIR=$root/run XDG_DATA_HOME=$root/data
export XDG_CONFIG_HOME=$root/config SKELVORAN_A11Y_DUMP=$root/a11y.json TMPDIR=$root
mkdir -m 700 "$root/run"
fail_details() { grep "selftest" "$root/stderr" | tail -20; }
start_desktop
status=0
timeout 120 "$exe" --selftest-panel-ui 2>"$root/stderr" || status=$?
[[ $status == 0 ]] || fail "--selftest-panel-ui ended with $status"
grep -q "panel ui selftest: [0-9]* passed, 0 failed" "$root/stderr" || fail "no summary line"
# Each check ran, in this order.
checks=(
  "loads the sample fixture"
  "exports the accessibility tree"
  "accessibility list has a localized name"
  "accessibility option has a readable name"
  "drag region uses the native caption hit"
  "drag region leaves client buttons clickable"
  "pinned rows scroll away and visible indices/hints follow the model"
  "down moves the active row"
  "mod+q shows favorites"
  "mod+q back to all"
  "right selects text"
  "left wraps to files"
  "escape clears the category"
  "tab selects the first group"
  "tab skips the hidden group"
  "shift-tab goes back"
  "escape clears the group"
  "mod+f requests keyboard editing"
  "editing focuses the search box"
  "typing searches after the debounce"
  "down in the search box moves the list"
  "escape in the search box hides the panel"
  "ending editing focuses the list"
  "an unmatched search shows the search empty state"
  "clearing the search restores the list"
  "holding the modifier shows the number hints"
  "mod+2 pastes the second visible row"
  "releasing the modifier hides the hints"
)
expected=$(printf 'panel ui selftest: ok   %s\n' "${checks[@]}")
ran=$(grep -o "panel ui selftest: ok   .*" "$root/stderr")
[[ $ran == "$expected" ]] || fail "the checks differ: $(diff <(echo "$expected") <(echo "$ran"))"
! compgen -G "$root/skelvoran-native-fixtures-*" >/dev/null ||
  fail "the generated images stayed after the run"
python3 -c 'import json, sys; json.load(open(sys.argv[1]))' "$root/a11y.json" ||
  fail "the accessibility dump is not JSON"
