#!/usr/bin/env bash
# The application picker and the quick-action checklist as real processes
# under a private X display with openbox, in a start whose onboarding is
# completed in settings.json. xclip, added through "Add App" and its file
# dialog and ticked in "Ignored Apps", is saved as an ignored application:
# its next copy is not recorded while a copy by another program is. Quick
# actions saved without "delete" are stored without it, and the panel's
# hovered row, which showed the delete button before, no longer does.
set -euo pipefail
exe=$1
source "$(dirname "$0")/../../../platform/desktop_test_lib.sh"
fail_details() { grep -E "preferences|source app|clipboard change|ERROR|WARN" "$root/out.log" | tail -8; }
start_desktop 1920x1200x24

export HOME=$root/home XDG_RUNTIME_DIR=$root/run XDG_DATA_HOME=$root/data SKELVORAN_SELFTEST=1
mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
config=$XDG_DATA_HOME/com.gwenlarch.skelvoran.selftest-platform/dev/config
mkdir -p "$config"
echo '{"appearance":{"language":"en-US"},"onboarding":{"completed":true}}' >"$config/settings.json"
xclip=$(readlink -f "$(command -v xclip)")
# Another program: xclip under a path of its own.
mkdir -p "$root/bin" && cp "$xclip" "$root/bin/othercopy"

export SKELVORAN_PROBE_LOG=$root/probe.log
SV_PREFERENCES_TAB=capture "$exe" --selftest-platform --selftest-ui-panel --selftest-real-clipboard \
  >>"$root/out.log" 2>&1 & app=$!
started+=("$app")
wait_events ready 1 || fail "the start did not get ready"
# The hotkey is grabbed once the start is through: press until it answers.
alt_x_opens() { xdotool key alt+x; wait_up_to 1 sh -c "xdotool search --name '^Preferences\$' >/dev/null"; }
wait_up_to 60 alt_x_opens || fail "Alt+X opened no preferences window"
shown_on_screen() { [[ -n $(element "$1") ]]; }
wait_for shown_on_screen source.excludedApps || fail "the capture page shows no Ignored Apps button"
click_element source.excludedApps
# xclip has not copied yet, so it is not listed: it comes in through
# "Add App" and the file dialog.
wait_for shown_on_screen source-app-add || fail "the application dialog did not open"
click_element source-app-add
wait_for sh -c "xdotool search --onlyvisible --name '^Choose the App to Add$' >/dev/null 2>&1" ||
  fail "Add App opened no file dialog"
picker=$(xdotool search --onlyvisible --name '^Choose the App to Add$' | head -1)
xdotool windowactivate --sync "$picker" key --clearmodifiers ctrl+a
xdotool type --delay 20 "$xclip"
xdotool key --clearmodifiers Return
wait_for shown_on_screen "excluded-app-$xclip" || fail "xclip was not added to the applications"
# The dialog grows by the new row: click once it stands still.
settled_at() { local first; first=$(element "$1"); [[ -n $first && $first == "$(element "$1")" ]]; }
wait_for settled_at "excluded-app-$xclip" || fail "the new row does not settle"
click_element "excluded-app-$xclip"
click_element sv-dialog-ok
# The stored value at a dotted key, as compact JSON.
stored() {
  python3 -c 'import json, sys
value = json.load(open(sys.argv[1]))
for part in sys.argv[2].split("."): value = value.get(part, {}) if isinstance(value, dict) else None
print(json.dumps(value, separators=(",", ":")))' "$config/settings.json" "$1" 2>/dev/null || true
}
stored_is() { [[ $(stored "$1") == "$2" ]]; }
wait_for stored_is clipboard.filters.excludedAppIds "[\"$xclip\"]" ||
  fail "the ignored apps were not saved: $(stored clipboard.filters.excludedAppIds)"

# xclip as people run it: it forks into the background and leaves the
# clipboard to its child. The change is seen and credited to xclip, and not
# recorded; the other program's copy after it is.
seen_xclip() { grep -c "clipboard change: owner Some(\"$xclip\")" "$root/out.log" || true; }
seen_before=$(seen_xclip)
printf 'ignored copy' | xclip -selection clipboard
wait_for sh -c "[ \$(grep -c 'clipboard change: owner Some(\"$xclip\")' '$root/out.log') -gt $seen_before ]" ||
  fail "the copy by xclip was not seen as xclip's"
printf 'kept copy' | "$root/bin/othercopy" -selection clipboard
wait_for grep -q '"content":"kept copy"' "$SKELVORAN_PROBE_LOG" ||
  fail "the copy by another program was not recorded"
kept=$(grep '"event":"clipboard"' "$SKELVORAN_PROBE_LOG" | grep '"content":"kept copy"' | tail -1)
[[ $(field "$kept" sourceAppId) == "$root/bin/othercopy" ]] ||
  fail "the other program's copy is not credited to it: $kept"
! grep -q '"content":"ignored copy"' "$SKELVORAN_PROBE_LOG" || fail "the ignored xclip copy was recorded"

# The red of the delete button in the strip of the panel's hovered top row,
# counted in a grab of the row once the hover has changed it.
red_in_top_row() {
  local shows left top right hides
  shows=$(events shown)
  xdotool mousemove 5 5
  xdotool key alt+c
  wait_events shown $((shows + 1)) || fail "Alt+C did not show the panel"
  IFS=, read -r left top right _ <<<"$(rect "$(last shown)" target_client | tr -d '[]')"
  grab_row() { import -window root -crop "$((right - left))x80+$left+$((top + 80))" "$1"; }
  grab_row "$root/row-plain.png"
  xdotool mousemove $(((left + right) / 2)) $((top + 120))
  hovered() {
    grab_row "$root/row-$shows.png"
    ! compare -metric AE "$root/row-plain.png" "$root/row-$shows.png" null: 2>/dev/null
  }
  wait_for hovered || fail "hovering the top row changed nothing"
  hides=$(events hidden)
  xdotool key alt+c
  wait_events hidden $((hides + 1)) || fail "Alt+C did not hide the panel"
  convert "$root/row-$shows.png" -fx '(r>0.7 && g<0.45 && b<0.45) ? 1 : 0' \
    -format '%[fx:round(mean*w*h)]' info:
}
[[ $(red_in_top_row) -gt 0 ]] || fail "the hovered row shows no delete button before the change"

# The quick actions: delete is among the defaults; its row is unticked.
# The search brings the row into view.
click_element preferences-search
xdotool type --delay 30 "Visible Quick Actions"
wait_for shown_on_screen action-actions.visible || fail "no quick actions button"
click_element action-actions.visible
wait_for shown_on_screen checklist-12 || fail "the quick actions checklist did not open"
click_element checklist-check-12
click_element sv-dialog-ok
wait_for stored_is clipboard.content.itemActions '["copy","splitWords","openLink","star","pinItem"]' ||
  fail "the quick actions were not saved without delete: $(stored clipboard.content.itemActions)"
[[ $(red_in_top_row) -eq 0 ]] || fail "the hovered row still shows the delete button"

"$exe" --selftest-quit || fail "--selftest-quit did not hand over"
wait_for sh -c "! kill -0 $app 2>/dev/null" || fail "--selftest-quit did not end the start"
echo "pickers: xclip ignored and its copy not recorded while another program's is, delete off the rows: ok"
