#!/usr/bin/env bash
# "--selftest-panel-ui" under openbox with an xterm in front: every check of
# its sections passes and the run ends with 0, the xterm stays the active
# window, and an accessibility dump is written where SKELVORAN_A11Y_DUMP
# says.
set -euo pipefail
exe=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../platform/desktop_test_lib.sh"
export SKELVORAN_SELFTEST=1 HOME=$root XDG_RUNTIME_DIR=$root/run XDG_DATA_HOME=$root/data
export XDG_CONFIG_HOME=$root/config SKELVORAN_A11Y_DUMP=$root/a11y.json TMPDIR=$root
mkdir -m 700 "$root/run"
fail_details() { grep "selftest" "$root/stderr" | tail -20; }
start_desktop
start_front_window selftest-front xterm -name selftest-front -geometry 60x10+700+50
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
  "mod+d favorites the active row"
  "mod+d again unfavorites it"
  "mod+t pins the active row"
  "mod+t again unpins it"
  "pinned rows are protected from deletion"
  "mod+backspace asks before deleting"
  "enter in the dialog deletes the row"
  "the confirm dialog closes"
  "mod+a selects every row"
  "mod+a again clears the selection"
  "enter toggles rows while selecting"
  "batch delete asks first"
  "cancelling keeps the selection"
  "confirming deletes the checked rows"
  "mod+m opens the note dialog and asks for editing"
  "editing focuses the note box"
  "saving trims the note and ends editing"
  "clicking a quick snippet pastes it"
  "the menu offers move to group when groups exist"
  "right click opens the card menu"
  "keys the menu ignores do not reach the list"
  "enter runs the first item: paste the card under the pointer"
  "escape closes only the menu"
  "no card menu while selecting"
  "move to group sets the record's group"
  "picking the current group again removes it"
  "mod+p pins the panel and keeps it on outside clicks"
  "mod+p again unpins it"
  "mod+s emits split words intent"
  "dragging a card past the threshold drags that card out, a nudge does not"
  "dragging a checked card drags the selection and keeps it checked"
  "reorder starts in all"
  "reorder paints a real ghost and insertion indicator"
  "dragging a pinned card reorders in place"
  "pinned reorder survives a reload"
  "Esc cancels a reorder without changing order"
  "Esc leaves no active reorder state"
  "releasing over the panel header cancels reorder"
  "a button-less move cancels an interrupted reorder"
  "reorder favorite tab"
  "dragging a favorite reorders in Favorite"
  "a click without crossing the threshold is not drag-out"
  "reorder returns to all"
  "enter right after showing pastes the refreshed first row"
  "after showing the active row is the refreshed first row"
  "escape leaves multi-select before clearing the category"
  "the last escape hides the panel"
  "showing resets the range to all"
  "footer settings emits the preferences intent"
)
expected=$(printf 'panel ui selftest: ok   %s\n' "${checks[@]}")
ran=$(grep -o "panel ui selftest: ok   .*" "$root/stderr")
[[ $ran == "$expected" ]] || fail "the checks differ: $(diff <(echo "$expected") <(echo "$ran"))"
[[ $(active) == "$front" ]] || fail "the xterm in front lost the foreground: $(active)"
! compgen -G "$root/skelvoran-native-fixtures-*" >/dev/null ||
  fail "the generated images stayed after the run"
python3 -c 'import json, sys; json.load(open(sys.argv[1]))' "$root/a11y.json" ||
  fail "the accessibility dump is not JSON"
