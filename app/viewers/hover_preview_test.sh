#!/usr/bin/env bash
# The hover preview as real processes under a private X display with
# openbox: two texts copied with xclip, an xterm in front. Hovering a row of
# the shown panel maps the preview window beside the panel, styled as a tool
# window that takes no input, stays above and is left out of the task bar;
# hovering the other row moves it there; a click on its snippet chip copies
# the snippet while the panel stays; leaving both closes it; words picked in
# it are pasted into the xterm. The xterm keeps _NET_ACTIVE_WINDOW all along.
set -euo pipefail
exe=$1
source "$(dirname "$0")/../platform/desktop_test_lib.sh"
fail_details() {
  echo "xterm holds: $(cat "$root/xterm.out" 2>/dev/null)"
  tail -5 "$root/out.log"
}
start_desktop

# The xterm in front: Ctrl+V pastes the clipboard, and what it receives goes
# to a file as it comes.
xterm -geometry 100x40+0+0 -xrm 'XTerm*VT100.translations: #override Ctrl <Key>V: insert-selection(CLIPBOARD)' \
  -e sh -c "stty -icanon -echo; exec cat > '$root/xterm.out'" & started+=("$!")
wait_for sh -c "xdotool search --class xterm >/dev/null 2>&1" || fail "the xterm did not start"
xterm_window=$(hex "$(xdotool search --class xterm | head -1)")
xterm_active() {
  [[ $(active) == "$xterm_window" ]] && return 0
  xdotool windowactivate "$xterm_window" >/dev/null 2>&1 || true
  return 1
}
wait_for xterm_active || fail "the xterm is not active"

export HOME=$root/home XDG_RUNTIME_DIR=$root/run XDG_DATA_HOME=$root/data SKELVORAN_SELFTEST=1
export SKELVORAN_PROBE_LOG=$root/probe.log
mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
"$exe" --selftest-platform --selftest-ui-panel --selftest-real-clipboard >>"$root/out.log" 2>&1 & first=$!
started+=("$first")
wait_events ready 1 || fail "the panel did not get ready"
panel=$(hex "$(field "$(last ready)" hwnd)")

# Core events by name: how many came, and waiting for one more.
named() { grep -c "\"name\":\"$1\"" "$SKELVORAN_PROBE_LOG" || true; }
wait_named() {
  wait_for sh -c "[ \$(grep -c '\"name\":\"$1\"' '$SKELVORAN_PROBE_LOG') -ge $2 ]"
}
settings() {
  local before
  before=$(named SettingsUpdated)
  "$exe" "--selftest-settings=$1"
  wait_named SettingsUpdated $((before + 1)) || fail "the settings $1 were not stored"
}
# Copies a text and sets `copied` to the id of its item.
copy() {
  local before
  before=$(named ClipboardUpserted)
  printf '%s' "$1" | xclip -selection clipboard
  wait_named ClipboardUpserted $((before + 1)) || fail "the copy of '$1' was not captured"
  copied=$(field "$(grep ClipboardUpserted "$SKELVORAN_PROBE_LOG" | tail -1)" id)
}
# Sets `at` to where a shown widget of the program is, as Qt sees it: left,
# top, right, bottom; waits for it to show.
element() {
  local before where
  for _ in $(seq 100); do
    before=$(events element)
    "$exe" "--selftest-element=$1"
    wait_events element $((before + 1)) || fail "no answer where $1 is"
    where=$(rect "$(last element)" rect)
    if [[ -n $where ]]; then
      read -r -a at <<<"$(tr -d '[]' <<<"$where" | tr ',' ' ')"
      return 0
    fi
    sleep 0.1
  done
  fail "$1 is not shown"
}
# Sets `at` to where a widget of the preview window is on the screen: its
# place in the window, measured from the header at the window's corner, at
# the window's place. Qt may not know yet where the window manager put the
# window, which the preview's own probe line tells.
in_preview() {
  local header
  element preview-header
  header=("${at[@]}")
  element "$1"
  read -r -a window_rect <<<"$(rect "$(preview_line)" rect | tr -d '[]' | tr ',' ' ')"
  local dx=$((window_rect[0] - header[0])) dy=$((window_rect[1] - header[1]))
  at=($((at[0] + dx)) $((at[1] + dy)) $((at[2] + dx)) $((at[3] + dy)))
}

# The plain text view, which shows the snippet chips.
settings '{"clipboard":{"preview":{"textView":"plain","hoverEnabled":true}}}'
copy "alpha bravo charlie delta echo foxtrot"
words_id=$copied
copy "see https://example.com/docs today"
link_id=$copied

xdotool mousemove 700 250
"$exe" --selftest-show
wait_events shown 1 || fail "the panel did not show"
[[ $(active) == "$xterm_window" ]] || fail "the show took the foreground"
# The shown event can come before the window manager has mapped and placed
# the panel; its rows are only where they belong after that.
wait_for sh -c "xwininfo -id $panel | grep -q IsViewable" || fail "the panel is not mapped"
geometry=$(xwininfo -id "$panel")
panel_left=$(awk '/Absolute upper-left X/ {print $NF}' <<<"$geometry")
panel_top=$(awk '/Absolute upper-left Y/ {print $NF}' <<<"$geometry")
panel_width=$(awk '/Width:/ {print $NF}' <<<"$geometry")
panel_right=$((panel_left + panel_width))

# The rows: the newer copy first, each under the header and the group bar.
first_row=$((panel_top + 130))
second_row=$((panel_top + 230))
# A pointer has to move before its row gets a preview.
hover() {
  xdotool mousemove $((panel_left + 100)) "$1"
  xdotool mousemove $((panel_left + 104)) $(($1 + 2))
}
preview_line() { last preview; }
wait_preview() {  # the count of preview events to wait for, then the item it should show
  wait_events preview "$1" || fail "no preview event $1"
  [[ $(field "$(preview_line)" shown) == true ]] || fail "the preview is not shown: $(preview_line)"
  [[ $(field "$(preview_line)" id) == "$2" ]] || fail "the preview shows the wrong item: $(preview_line)"
}

hover "$first_row"
wait_preview 1 "$link_id"
preview=$(hex "$(field "$(preview_line)" window)")
wait_for sh -c "xwininfo -id $preview | grep -q IsViewable" || fail "the preview window is not mapped"
# Beside the panel, not over it.
read -r left _ right _ < <(rect "$(preview_line)" rect | tr -d '[]' | tr ',' ' ')
((right <= panel_left || left >= panel_right)) ||
  fail "the preview [$left, $right] covers the panel [$panel_left, $panel_right]"
xprop -id "$preview" WM_HINTS | grep -q "accepts input or input focus: False" ||
  fail "the preview accepts the input focus: $(xprop -id "$preview" WM_HINTS)"
state=$(xprop -id "$preview" _NET_WM_STATE)
grep -q _NET_WM_STATE_ABOVE <<<"$state" || fail "the preview is not above the others: $state"
grep -q _NET_WM_STATE_SKIP_TASKBAR <<<"$state" || fail "the preview is in the task bar: $state"
[[ $(active) == "$xterm_window" ]] || fail "the hover took the foreground ($(active))"

# The other row: the same window moves to it.
hover "$second_row"
wait_preview 2 "$words_id"
[[ $(field "$(preview_line)" window) == $((preview)) ]] || fail "a second preview window was made"
[[ $(active) == "$xterm_window" ]] || fail "the retarget took the foreground"

# Back to the link: a click on its first snippet chip copies it, and the
# panel and the preview stay.
hover "$first_row"
wait_preview 3 "$link_id"
in_preview preview-snippets
xdotool mousemove $((at[0] + 24)) $((at[1] + 24)) click 1
clipboard_is() { [[ $(xclip -o -selection clipboard 2>/dev/null) == "$1" ]]; }
wait_for clipboard_is "https://example.com/docs" ||
  fail "the snippet click copied '$(xclip -o -selection clipboard)'"
xwininfo -id "$panel" | grep -q IsViewable || fail "the snippet click hid the panel"
xwininfo -id "$preview" | grep -q IsViewable || fail "the snippet click closed the preview"
[[ $(active) == "$xterm_window" ]] || fail "the snippet click took the foreground ($(active))"

# Away from the panel and the preview: it closes.
xdotool mousemove 1270 790
wait_for sh -c "grep '\"event\":\"preview\"' '$SKELVORAN_PROBE_LOG' | tail -1 | grep -q '\"shown\":false'" ||
  fail "the preview did not close when the pointer left"
wait_for sh -c "! xwininfo -id $preview | grep -q IsViewable" || fail "the closed preview is mapped"
[[ $(active) == "$xterm_window" ]] || fail "the close took the foreground"

# The words view: words dragged over from the first are pasted into the
# xterm from the preview's paste button.
settings '{"clipboard":{"preview":{"textView":"words"}}}'
shown=$(events preview)
hover "$second_row"
wait_preview $((shown + 1)) "$words_id"
in_preview preview-words
y=$((at[1] + 28))
xdotool mousemove $((at[0] + 22)) "$y" mousedown 1
for x in 40 70 100 130 160; do xdotool mousemove $((at[0] + x)) "$y"; done
xdotool mouseup 1
in_preview preview-words-paste
xdotool mousemove $(((at[0] + at[2]) / 2)) $(((at[1] + at[3]) / 2)) click 1
wait_events pasted 1 || fail "the picked words were not pasted"
pasted() { cat "$root/xterm.out" 2>/dev/null; }
wait_for sh -c "[ -s '$root/xterm.out' ]" || fail "nothing reached the xterm"
text=$(pasted)
[[ $text == "alpha bravo"* && "alpha bravo charlie delta echo foxtrot" == "$text"* ]] ||
  fail "the xterm received '$text', not the first words of the item"
[[ $(active) == "$xterm_window" ]] || fail "the paste left the xterm without the foreground"

"$exe" --selftest-quit
wait_for sh -c "! kill -0 $first 2>/dev/null" || fail "--selftest-quit did not end the program"
echo "hover, retarget, snippet copy, close and words paste beside an xterm in front: ok"
