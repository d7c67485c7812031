#!/usr/bin/env bash
# Two real file dialogs under openbox hold the panel open: while either
# shows, an outside click only dismisses the panel's popups; closing the
# first (Escape) keeps the hold, closing the second (a typed name and
# Enter) lifts it, and the next outside click hides the panel.
set -euo pipefail
probe=$1
source "$(dirname "$0")/../../platform/desktop_test_lib.sh"
start_desktop

export PROBE_DIR=$root/files
mkdir -p "$PROBE_DIR"
out=$root/probe.out
mkfifo "$root/in"
"$probe" <"$root/in" >"$out" 2>"$root/probe.err" & started+=("$!")
exec 4>"$root/in"
fail_details() { echo "--- probe output"; cat "$out"; echo "--- probe errors"; tail -5 "$root/probe.err"; }
has() { grep -qx "$1" "$out"; }
count() { grep -cx "$1" "$out" || true; }
wait_for grep -q '^ready ' "$out" || fail "the probe did not start"
panel=$(hex "$(grep '^ready ' "$out" | cut -d' ' -f2)")

echo open >&4
echo save >&4
wait_for grep -q '^dialog open ' "$out" || fail "the open dialog did not show"
wait_for grep -q '^dialog save ' "$out" || fail "the save dialog did not show"
open_dialog=$(grep '^dialog open ' "$out" | cut -d' ' -f3)
save_dialog=$(grep '^dialog save ' "$out" | cut -d' ' -f3)
viewable() { xwininfo -id "$1" 2>/dev/null | grep -q IsViewable; }
wait_for viewable "$open_dialog" || fail "the open dialog is not mapped"
wait_for viewable "$save_dialog" || fail "the save dialog is not mapped"
[[ $(count "hide-on-outside-click false") == 2 ]] || fail "the dialogs did not hold the panel"

echo outside-click >&4
wait_for has "refused outside-click" || fail "an outside click hid the held panel"
viewable "$panel" || fail "the held panel is not shown"

# Escape closes the open dialog: cancelled, the save dialog still holds.
xdotool windowactivate --sync "$open_dialog" key --clearmodifiers Escape
wait_for has "open-result none" || fail "the cancelled open dialog gave no answer"
[[ $(grep '^hide-on-outside-click' "$out" | tail -1) == "hide-on-outside-click false" ]] ||
  fail "closing one of two dialogs lifted the hold"
echo outside-click >&4
wait_for sh -c "[ \$(grep -cx 'refused outside-click' '$out') -ge 2 ]" ||
  fail "an outside click hid the panel while the save dialog shows"

# A name typed into the save dialog and Enter: the chosen path, no hold.
xdotool windowactivate --sync "$save_dialog" key --clearmodifiers ctrl+a
xdotool type --delay 20 "chosen.zip"
xdotool key --clearmodifiers Return
wait_for has "save-result $PROBE_DIR/chosen.zip" || fail "the save dialog gave no path"
wait_for sh -c "grep '^hide-on-outside-click' '$out' | tail -1 | grep -q true" ||
  fail "the outside-click flag was not restored"
echo outside-click >&4
wait_for has "hidden outside-click" || fail "the released panel did not hide on an outside click"
wait_for sh -c "! xwininfo -id $panel | grep -q IsViewable" || fail "the panel is still mapped"
echo quit >&4
echo "two dialogs hold the panel and the outside-click flag is restored: ok"
