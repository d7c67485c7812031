#!/usr/bin/env bash
# The list demo's stages as real processes under openbox: each stage of
# SV_PANEL_DEMO starts "--selftest-list-demo" once, logs "demo stage {name}
# ready", and the screen is written as a PNG to $2 (when given) for a look.
# The card and group tab menus open over the panel. A name that is no stage
# warns and is still ready.
set -euo pipefail
exe=$1
shots=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../platform/desktop_test_lib.sh"
export SKELVORAN_SELFTEST=1 HOME=$root TMPDIR=$root
fail_details() { tail -n 20 "$root"/*.stderr; }
start_desktop
[[ -z $shots ]] || mkdir -p "$shots"

stages=(idle hover hints selection search-empty search-focus search-typed group group-empty
        note delete shortcuts preview-text preview-words preview-image preview-files
        preview-html group-menu group-new group-edit group-manage menu menu-group Idle)
# The program's mapped popups (override-redirect windows), lowest first: one
# line "window x y" each, with the window's place on the screen.
popup_windows() {
  local window info
  while read -r window; do
    info=$(xwininfo -id "$window")
    grep -q "Override Redirect State: yes" <<<"$info" || continue
    grep -q "Map State: IsViewable" <<<"$info" || continue
    echo "$window $(sed -n 's/^ *Absolute upper-left X: *//p' <<<"$info")" \
      "$(sed -n 's/^ *Absolute upper-left Y: *//p' <<<"$info")"
  done < <(xwininfo -root -children | grep -o '^ *0x[0-9a-f]* "skelvoran"' | grep -o '0x[0-9a-f]*')
}

# The screen as a PNG. Xvfb leaves a popup that lies wholly over another
# window of the program black in the root image although the popup's own
# window holds its pixels, so every popup is laid over the root image from
# its own window, lowest first.
screenshot() {
  local popups=() window x y
  while read -r window x y; do
    xwd -id "$window" -silent | convert xwd:- "$root/popup-$window.png" || continue
    popups=("$root/popup-$window.png" -geometry "+$x+$y" -composite "${popups[@]}")
  done < <(popup_windows)
  xwd -root -silent | convert xwd:- "${popups[@]}" "$1"
}

# Whether the program's open popup has its top-left corner over the panel
# (a right click in the panel opens its menu at the pointer).
popup_over_panel() {
  local panel window x y left top width height
  panel=$(xwininfo -name Skelvoran)
  left=$(sed -n 's/^ *Absolute upper-left X: *//p' <<<"$panel")
  top=$(sed -n 's/^ *Absolute upper-left Y: *//p' <<<"$panel")
  width=$(sed -n 's/^ *Width: *//p' <<<"$panel")
  height=$(sed -n 's/^ *Height: *//p' <<<"$panel")
  while read -r window x y; do
    ((x >= left && x < left + width && y >= top && y < top + height)) && return 0
  done < <(popup_windows)
  return 1
}

declare -A pids
for stage in "${stages[@]}"; do
  SV_PANEL_DEMO=$stage run_private "$stage" --selftest-list-demo
  wait_up_to 30 grep -q "demo stage $stage ready" "$root/$stage.stderr" ||
    fail "stage $stage was not ready"
  # The last frames of the stage (the search's delay, a menu's opening).
  sleep 0.6
  if [[ -n $shots ]]; then
    screenshot "$shots/$stage.png" || fail "no screenshot of $stage"
  fi
  if [[ $stage == menu || $stage == group-menu ]]; then
    popup_over_panel || fail "the menu of stage $stage did not open over the panel"
  fi
  kill -TERM "${pids[$stage]}"
  wait "${pids[$stage]}" || true
done
grep -q "WARN Skelvoran::clipboard::view::selftest] unknown demo stage Idle" "$root/Idle.stderr" ||
  fail "the unknown stage did not warn"
for stage in "${stages[@]::23}"; do
  ! grep -q "unknown demo stage\|no record for demo stage" "$root/$stage.stderr" ||
    fail "stage $stage warned: $(grep "demo stage" "$root/$stage.stderr")"
done
