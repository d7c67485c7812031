#!/usr/bin/env bash
# The content editor as real processes under a private X display with
# openbox, over a text copied with xclip: "Edit content" in the card's
# context menu hides the panel and opens the editor in front, with the
# keyboard; typed text and Ctrl+S store it and close the editor, and the
# reopened panel's row copies the new text; "Restore original" brings the
# old text back; Escape after typing leaves the editor open, editing the item
# again brings that editor to the front, and Escape with the text as it
# opened closes it.
set -euo pipefail
exe=$1
source "$(dirname "$0")/../platform/desktop_test_lib.sh"
app_log() { cat "$root/out.log" 2>/dev/null; }
fail_details() { app_log | grep -E "content editor|editContent|ERROR|WARN" | tail -8; }
start_desktop

export HOME=$root/home XDG_RUNTIME_DIR=$root/run XDG_DATA_HOME=$root/data SKELVORAN_SELFTEST=1
export SKELVORAN_PROBE_LOG=$root/probe.log
mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
config=$XDG_DATA_HOME/com.gwenlarch.skelvoran.selftest-platform/dev/config
mkdir -p "$config"
echo '{"appearance":{"language":"en-US"},"onboarding":{"completed":true}}' >"$config/settings.json"

"$exe" --selftest-platform --selftest-ui-panel --selftest-real-clipboard >>"$root/out.log" 2>&1 &
app=$!
started+=("$app")
wait_events ready 1 || fail "the panel did not get ready"
# A hand-over to a start that went away would wait for good.
selftest() { timeout 30 "$exe" "$@" || fail "$* did not hand over"; }

echo -n "alpha original" | xclip -selection clipboard
wait_for grep -q '"name":"ClipboardUpserted"' "$SKELVORAN_PROBE_LOG" || fail "the copy was not captured"

editors() { xdotool search --name '^Edit content$' 2>/dev/null || true; }
no_editor() { [[ -z $(editors) ]]; }
clipboard_is() { [[ $(xclip -o -selection clipboard 2>/dev/null) == "$1" ]]; }
# Where a shown element lies, "left top right bottom" by its element id;
# nothing when it is not shown.
element_rect() {
  local answers
  answers=$(events element)
  selftest "--selftest-element=$1"
  wait_events element $((answers + 1)) || fail "no answer where $1 is"
  rect "$(last element)" rect | tr -d '[]' | tr , ' ' || true
}
hide_panel() {
  local hidden
  hidden=$(events hidden)
  selftest --selftest-hide
  wait_events hidden $((hidden + 1)) || fail "--selftest-hide hid nothing"
}
show_panel() {
  local shown
  shown=$(events shown)
  selftest --selftest-show
  wait_events shown $((shown + 1)) || fail "--selftest-show showed nothing"
}
# Shows the panel and chooses an entry of the first card's context menu,
# which opens on the UI loop.
choose_from_menu() {  # the entry's label
  show_panel
  local left top right bottom
  read -r left top right bottom <<<"$(element_rect clipboard-list-view)"
  [[ -n ${bottom:-} ]] || fail "the list is not shown"
  # The first card lies at the top of the list.
  xdotool mousemove $((left + 60)) $((top + 30)) mousemove $((left + 64)) $((top + 30)) click 3
  local entry=""
  for _ in $(seq 50); do
    entry=$(element_rect "$1")
    [[ -n $entry ]] && break
  done
  [[ -n $entry ]] || fail "the context menu shows no \"$1\""
  read -r left top right bottom <<<"$entry"
  xdotool mousemove $(((left + right) / 2)) $(((top + bottom) / 2)) click 1
}
open_editor() {
  local hidden
  hidden=$(events hidden)
  choose_from_menu "Edit content"
  wait_for sh -c "[ -n \"\$(xdotool search --name '^Edit content\$' 2>/dev/null)\" ]" ||
    fail "\"Edit content\" opened no editor"
  editor=$(editors | head -1)
  wait_events hidden $((hidden + 1)) || fail "the panel stayed open"
  [[ $(field "$(last hidden)" source) == outside-click ]] ||
    fail "the panel hid for another reason: $(last hidden)"
  wait_for sh -c "[ \"\$(xprop -root -notype _NET_ACTIVE_WINDOW | grep -o '0x[0-9a-f]*' | head -1)\" = \"$(hex "$editor")\" ]" ||
    fail "the editor is not in front ($(active))"
}
# Copies the first row of the reopened panel until the clipboard holds the
# text (the change before may still be on its way to the store). The panel
# is hidden again after.
row_copies() {  # the text
  show_panel
  local copied=""
  for _ in $(seq 10); do
    xdotool key ctrl+c
    if wait_up_to 1 clipboard_is "$1"; then copied=yes; break; fi
  done
  [[ -n $copied ]] || fail "the row copies '$(xclip -o -selection clipboard)', not '$1'"
  hide_panel
}

# Edit, type, Ctrl+S: the editor closes and the row holds the new text.
open_editor
xdotool key ctrl+End
xdotool type --delay 20 " edited"
xdotool key ctrl+s
wait_for no_editor || fail "Ctrl+S left the editor open"
row_copies "alpha original edited"
kill -0 "$app" 2>/dev/null || fail "closing the editor ended the program"

# Restore original brings the copied text back.
choose_from_menu "Restore original"
hide_panel
row_copies "alpha original"

# Escape after typing leaves the editor open. Editing the item again, with
# another window in front, brings that one editor back to the front. With
# the text as it opened, Escape closes it.
open_editor
first=$editor
xdotool key x Escape
[[ -n $(element_rect editor-input) ]] || fail "Escape after typing closed the editor"
[[ -n $(editors) ]] || fail "Escape after typing closed the editor"
xmessage -geometry 300x100+50+50 -name front-window front >/dev/null 2>&1 & started+=("$!")
front_active() {
  xdotool search --classname front-window windowactivate >/dev/null 2>&1 || true
  [[ $(active) != "$(hex "$first")" ]]
}
wait_for front_active || fail "the other window did not come to the front"
open_editor
[[ $editor == "$first" && $(editors | grep -c .) == 1 ]] ||
  fail "editing the item again opened another editor: $(editors | tr '\n' ' ')"
xdotool key BackSpace Escape
wait_for no_editor || fail "Escape did not close the unchanged editor"
app_log | grep -q "Skelvoran::clipboard::view::list::ops.*failed" && fail "a list operation failed"

selftest --selftest-quit
wait_for sh -c "! kill -0 $app 2>/dev/null" || fail "--selftest-quit did not end the start"
echo "content editor: edit and Ctrl+S, restore original, Escape: ok"
