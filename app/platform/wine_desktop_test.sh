#!/usr/bin/env bash
# The Windows program on the Win32 desktop under Wine, started from its deploy
# folder as a user starts it (no WINEPATH), on a private X display with
# openbox and Wine's notepad as the application in front: a picture and a
# file list copied with xclip on the X side come through Wine's clipboard as
# an image and a files item, and the installed recognition extension, a lone
# executable in the data folder, reads the picture's text; the tray icon
# shows in Wine's notification area; a text typed into notepad and copied is
# captured with notepad as its source; Alt+C shows the panel without taking
# the foreground from notepad, Escape hides it and Alt+C shows it again;
# Down, Enter pastes the older item into notepad, and the paste is not
# captured again; the middle button, the mouse trigger, shows the panel over
# notepad and hides it again, and so does the back button in its place, while
# the forward button passes; Shift+Space opens the image viewer on the
# picture; Ctrl+F and a click into the search field start editing, a word
# typed there filters the list and Enter pastes its match, none of the
# letters reaching notepad; Enter answers the delete confirmation; Alt+X
# opens the preferences; a click on the tray icon shows the panel; the
# icon's menu, picked with the mouse, opens the preferences; start at log-on
# switched on and off while the program runs writes and removes its Run
# value; the menu's Exit ends the program in order; the copy sound, on at
# half volume, passes its checks at each capture. Then a plain start: it
# registers its start at log-on under the Run key, a second start hands over
# and brings the preferences to the front, "--quit" ends the first in order,
# and a killed instance, started with start at log-on switched off, takes
# the Run value away and is started again by its watchdog; the notice of a
# paused restart is the Windows task dialog.
# SV_SCREENSHOTS=<folder> keeps pictures of the panel, the image viewer, the
# search typed over notepad, the delete confirmation, the preferences, the
# tray menu and the task dialog there.
# Arguments: the build folder (its deploy_programs built), the folder that
# keeps the Wine prefix between runs, the source folder.
set -euo pipefail
build=$1
state=$2
source_dir=$3
source "$(dirname "$0")/desktop_test_lib.sh"
source "$(dirname "$0")/wine_test_lib.sh"

install_deploy "$build"
start_wine_desktop "$state/prefix"

# A fresh data folder for each run, in English, past the onboarding, with
# Space Preview on, the copy sound at half its volume and the middle button
# as the mouse trigger; the plain start also starts at log-on.
settings='"appearance":{"language":"en-US"},"onboarding":{"completed":true},"clipboard":{"preview":{"spaceEnabled":true},"feedback":{"copySound":true,"copySoundVolume":50}},"shortcuts":{"mouseTrigger":"middle"}'
fresh_data_folders "{$settings}" com.gwenlarch.skelvoran.selftest-{platform,crash-gave-up}
fresh_data_folders "{\"general\":{\"autoStart\":true},$settings}" com.gwenlarch.skelvoran
settings_file() { echo "$local_app_data/$1/dev/config/settings.json"; }
data=$local_app_data/com.gwenlarch.skelvoran.selftest-platform/dev
# Text recognition installed as the program keeps it: the extension's
# executable alone in the data folder.
mkdir -p "$data/extensions/ocr/1.0.0"
cp "$deploy/skelvoran-ext-ocr.exe" "$data/extensions/ocr/1.0.0/"
echo '{"ocr": {"version": "1.0.0", "protocol": 2, "enabled": true}}' >"$data/extensions/installed.json"

app_log() { cat "$local_app_data"/com.gwenlarch.skelvoran*/logs/*.log 2>/dev/null || true; }
fail_details() { cat "$root"/*.out 2>/dev/null | tail -20; app_log | grep -E 'ERROR|WARN' | tail -10; }
run() { "$wine" "$exe" "$@"; }
# Start at log-on: the user's Run values, named after the application.
run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
# The command of the Run value $1, or nothing.
logon_command() {
  "$wine" reg query "$run_key" /v "$1" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$1 *REG_SZ *//p"
}
# Whether the Run value $1 starts this executable with "--auto-launch".
logon_registered() { [[ $(logon_command "$1") == "$(windows_path "$exe") --auto-launch" ]]; }
logon_removed() { [[ -z $(logon_command "$1") ]]; }
shot() { [[ -z ${SV_SCREENSHOTS:-} ]] || import -window root "$SV_SCREENSHOTS/$1.png"; }

# Notepad in front.
start_notepad
# Notepad's text, read back through the clipboard.
notepad_text() {
  xdotool key --window "$notepad" ctrl+a ctrl+c
  sleep 0.5
  xclip -o -selection clipboard 2>/dev/null || true
}
# Types $1 over notepad's text and copies it; Wine may take a moment before
# the keys reach notepad after it came to the front, so a copy that did not
# reach the X clipboard is made again.
copy_in_notepad() {
  local attempt
  for attempt in 1 2 3; do
    notepad_active || sleep 0.5
    xdotool key ctrl+a
    xdotool type --delay 30 "$1"
    xdotool key ctrl+a ctrl+c
    wait_up_to 3 sh -c "[ \"\$(xclip -o -selection clipboard 2>/dev/null)\" = '$1' ]" && return 0
  done
  fail "notepad did not copy '$1'"
}

export SKELVORAN_PROBE_LOG=$root/probe.log
SKELVORAN_SELFTEST=1 SKELVORAN_PROBE_LOG=$(windows_path "$SKELVORAN_PROBE_LOG") \
  run --selftest-platform --selftest-ui-panel --selftest-real-clipboard >"$root/first.out" 2>&1 &
first=$!
started+=("$first")
wait_up_to 60 test -f "$SKELVORAN_PROBE_LOG" || fail "no probe log"
wait_up_to 60 wait_events ready 1 || fail "the panel did not get ready"
# With no XEmbed notification area on the display, Wine's desktop process
# shows the icons of the notification area in a window of its own.
wait_for sh -c "xdotool search --onlyvisible --name '^Wine System Tray\$' >/dev/null" ||
  fail "the tray icon did not reach Wine's notification area"
wait_for notepad_active || fail "the start took the foreground from notepad"

upserts() { grep -c '"name":"ClipboardUpserted"' "$SKELVORAN_PROBE_LOG" || true; }
wait_upserts() {
  wait_for sh -c "[ \$(grep -c '\"name\":\"ClipboardUpserted\"' '$SKELVORAN_PROBE_LOG') -ge $1 ]"
}
# The kind of the newest captured item.
last_kind() { grep -o '"item":{"id":"[^"]*","kind":"[a-z]*"' <<<"$(last clipboard)" | sed 's/.*"kind":"//;s/"$//'; }

# A picture and a file list from the X side.
cp "$source_dir/assets/ocr-stamp.png" "$root/stamp.png"
xclip -selection clipboard -t image/png -i "$root/stamp.png"
wait_upserts 1 || fail "the picture copied with xclip was not captured"
wait_for sh -c "[ \$(grep -c '\"event\":\"clipboard\"' '$SKELVORAN_PROBE_LOG') -ge 1 ]" ||
  fail "no report of the captured picture"
[[ $(last_kind) == image ]] || fail "the picture was captured as $(last_kind): $(last clipboard)"
# The installed extension reads the picture's text into the database.
database=$data/db/clipboard.db
recognized() { sqlite3 -readonly "file:$database?mode=ro" "SELECT text FROM image_texts WHERE status = 'done'" 2>/dev/null; }
read_stamp() { recognized | grep -q 'Clipboard text check'; }
wait_up_to 120 read_stamp ||
  fail "the installed recognition extension read no text from the picture: $(recognized) $(app_log | grep -i ocr | tail -3)"
mkdir -p "$root/files"
touch "$root/files/first.txt" "$root/files/second.txt"
printf 'file://%s\r\nfile://%s\r\n' "$root/files/first.txt" "$root/files/second.txt" |
  xclip -selection clipboard -t text/uri-list
wait_upserts 2 || fail "the file list copied with xclip was not captured"
wait_for sh -c "[ \$(grep -c '\"event\":\"clipboard\"' '$SKELVORAN_PROBE_LOG') -ge 2 ]" ||
  fail "no report of the captured file list"
[[ $(last_kind) == files ]] || fail "the file list was captured as $(last_kind): $(last clipboard)"
grep -q 'first\.txt.*second\.txt\|second\.txt.*first\.txt' <<<"$(last clipboard)" ||
  fail "the files item does not name both files: $(last clipboard)"

copy_in_notepad "alpha older"
wait_upserts 3 || fail "the copy in notepad was not captured"
wait_for grep -qi '"sourceAppId":"[^"]*notepad.exe"' "$SKELVORAN_PROBE_LOG" ||
  fail "the copy does not name notepad as its source: $(last clipboard)"
grep -q '"platform":"windows"' "$SKELVORAN_PROBE_LOG" || fail "the item is not a Windows item"
sleep 0.5
copy_in_notepad "bravo newer"
wait_upserts 4 || fail "the second copy was not captured"

# Alt+C over notepad, which keeps the foreground; Escape hides the panel and
# a second Alt+C shows it again; Down, Enter pastes the older item over the
# selected text.
wait_for notepad_active || fail "notepad lost the foreground"
alt_c
wait_events shown 1 || fail "Alt+C did not show the panel"
[[ $(field "$(last shown)" visible) == true ]] || fail "the shown panel reports itself hidden: $(last shown)"
[[ $(active) == "$notepad" ]] || fail "the show took the foreground from notepad ($(active))"
sleep 0.5
shot panel
xdotool key Escape
wait_events hidden 1 || fail "Escape did not hide the panel"
wait_for notepad_active || fail "notepad lost the foreground when the panel hid"
alt_c
wait_events shown 2 || fail "a second Alt+C did not show the panel"
[[ $(active) == "$notepad" ]] || fail "the second show took the foreground from notepad ($(active))"
sleep 0.5
xdotool key Down
sleep 0.2
xdotool key Return
wait_events paste_action 1 || fail "Enter fired no paste"
wait_events pasted 1 || fail "the paste did not finish"
[[ $(active) == "$notepad" ]] || fail "notepad does not have the foreground after the paste"
sleep 1
SKELVORAN_SELFTEST=1 run --selftest-count || fail "the second start did not hand over"
wait_events count 1 || fail "no count"
[[ $(field "$(last count)" total) == 4 ]] || fail "the paste was captured again: $(last count)"
pasted=$(notepad_text)
[[ $pasted == "alpha older" ]] || fail "notepad holds '$pasted', not the older item"

# The middle button, the mouse trigger, pressed over notepad shows the panel
# at the pointer, and pressed over notepad beside the panel hides it; notepad
# keeps the foreground. (A press on the panel itself would pass through to
# it.)
xdotool mousemove --window "$notepad" 40 80 click 2
wait_events shown 3 || fail "the middle button did not show the panel"
[[ $(field "$(last shown)" source) == mouse-button ]] || fail "the panel was not shown by the mouse trigger: $(last shown)"
[[ $(active) == "$notepad" ]] || fail "the mouse trigger took the foreground from notepad ($(active))"
IFS=, read -r _ _ panel_right _ <<<"$(rect "$(last shown)" window_rect | tr -d '[]')"
eval "$(xdotool getwindowgeometry --shell "$notepad")"
((X + WIDTH - 20 > panel_right)) || fail "notepad ($X+$WIDTH) has no room beside the panel (right edge $panel_right)"
sleep 0.5
xdotool mousemove $((X + WIDTH - 20)) $((Y + 80)) click 2
wait_events hidden 3 || fail "the middle button did not hide the panel again"
[[ $(field "$(last hidden)" source) == mouse-button ]] || fail "the panel was not hidden by the mouse trigger: $(last hidden)"
# With the back button, the first extra one, as the trigger, the forward
# button is passed on and the back button shows and hides the panel.
SKELVORAN_SELFTEST=1 run '--selftest-settings={"shortcuts":{"mouseTrigger":"back"}}'
wait_for grep -qF 'mouse trigger: Some(Back)' "$root/first.out" || fail "the back button did not become the trigger"
xdotool mousemove --window "$notepad" 40 80 click 9
sleep 0.5
[[ $(events shown) == 3 ]] || fail "the forward button toggled the panel: $(last shown)"
xdotool click 8
wait_events shown 4 || fail "the back button did not show the panel"
[[ $(field "$(last shown)" source) == mouse-button ]] || fail "the panel was not shown by the back button: $(last shown)"
sleep 0.5
xdotool mousemove $((X + WIDTH - 20)) $((Y + 80)) click 8
wait_events hidden 4 || fail "the back button did not hide the panel again"

# Shift+Space on the picture's row, the last of four, opens the image viewer
# on it (Space Preview is on in the settings); Escape closes it and gives the
# foreground back to notepad.
wait_for notepad_active || fail "notepad lost the foreground"
alt_c
wait_events shown 5 || fail "Alt+C did not show the panel after the mouse trigger"
sleep 0.5
for _ in 1 2 3; do
  xdotool key Down
  sleep 0.2
done
xdotool key shift+space
wait_up_to 30 sh -c "grep '\"event\":\"viewer\"' '$SKELVORAN_PROBE_LOG' | tail -1 | grep -q '\"status\":\"shown\"'" ||
  fail "Shift+Space showed no picture: $(grep -E '"event":"(viewer|preview|hook_key|hidden|shown)"' "$SKELVORAN_PROBE_LOG" | tail -6)"
last viewer | grep -q '"title":"860 × 220 · PNG · ' || fail "the viewer does not show the picture: $(last viewer)"
sleep 0.5
shot viewer
xdotool key Escape
wait_for notepad_active || fail "the viewer did not give the foreground back to notepad"

# A search typed into the panel: a click into the search field starts
# editing, which makes the panel the foreground window. Wine 8 moves X's
# keyboard focus to a window only when the window manager offers it the
# focus (WM_TAKE_FOCUS), and declines the offer of the first click, made
# while the panel cannot be activated; it takes the second click's. (On
# Windows the first click is enough.) A word no item holds leaves nothing to
# paste; "alpha" leaves the older text, which Enter pastes over notepad's
# selected text: notepad then holds it alone, none of the typed letters.
panel_window=
panel_active() {
  panel_window=$(hex "$(xdotool search --onlyvisible --name '^Skelvoran$' | head -1)")
  [[ $(active) == "$panel_window" ]]
}
wait_for notepad_active || fail "notepad lost the foreground"
alt_c
wait_events shown 6 || fail "Alt+C did not show the panel for the search"
sleep 0.5
# Ctrl+F, a key the hook takes, starts editing too: the marked Alt tap that
# lets the panel take the foreground is swallowed by the hook, so notepad's
# menu does not open. (The keyboard focus stays with notepad here, for want
# of a click; a second start's hide ends that editing.)
xdotool key ctrl+f
wait_events editing 1 || fail "Ctrl+F did not ask for editing"
[[ $(field "$(last editing)" entered) == true ]] || fail "editing by Ctrl+F refused: $(last editing)"
[[ $(field "$(last editing)" marked_alt_swallowed) == true ]] ||
  fail "the marked Alt was not swallowed: $(last editing)"
SKELVORAN_SELFTEST=1 run --selftest-hide || fail "the hide start did not hand over"
wait_events editing_ended 1 || fail "the hide did not end the editing begun by Ctrl+F"
wait_for notepad_active || fail "the end of the editing did not give notepad the foreground"
alt_c
wait_events shown 7 || fail "Alt+C did not show the panel for the search"
sleep 0.5
IFS=, read -r left top right bottom <<<"$(element_rect clipboard-search)"
[[ -n $bottom ]] || fail "the search field is not shown"
xdotool mousemove $(((left + right) / 2)) $(((top + bottom) / 2)) click 1
wait_events editing 2 || fail "the click into the search field did not ask for editing"
[[ $(field "$(last editing)" entered) == true ]] || fail "editing refused: $(last editing)"
[[ $(field "$(last editing)" trigger) == mouse ]] || fail "the editing was not the click's: $(last editing)"
sleep 0.3
xdotool click 1
wait_for panel_active || fail "the panel did not get the keyboard focus ($(active), panel $panel_window)"
shot search-editing
xdotool type --delay 30 "zzz"
sleep 1
pastes=$(events paste_action)
xdotool key Return
wait_events paste_action $((pastes + 1)) || fail "Enter in the search field fired no paste"
[[ $(field "$(last paste_action)" id) == null ]] || fail "the search for zzz left a row: $(last paste_action)"
xdotool key ctrl+a
xdotool type --delay 30 "alpha"
sleep 1
shot search-typed
alpha_id=$(grep '"event":"clipboard"' "$SKELVORAN_PROBE_LOG" | grep '"content":"alpha older"' | head -1 |
  grep -o '"id":"[^"]*"' | head -1 | cut -d'"' -f4)
xdotool key Return
wait_events paste_action $((pastes + 2)) || fail "Enter after the search for alpha fired no paste"
[[ $(field "$(last paste_action)" id) == "$alpha_id" ]] ||
  fail "the search for alpha did not put its item first: $(last paste_action), alpha is $alpha_id"
wait_events pasted 2 || fail "the paste after the search did not finish"
wait_for notepad_active || fail "the paste did not give the foreground back to notepad"
sleep 0.5
pasted=$(notepad_text)
[[ $pasted == "alpha older" ]] || fail "notepad holds '$pasted' after the search and its paste"

# The delete confirmation answers Enter: Delete on the newest row asks, Enter
# deletes it, and the panel keeps notepad in front all along.
alt_c
wait_events shown 8 || fail "Alt+C did not show the panel for the deletion"
sleep 0.5
xdotool key Delete
sleep 0.5
shot delete-confirmation
xdotool key Return
# The history's size as the core counts it, asked for by a second start.
counted_total() {
  local before
  before=$(events count)
  SKELVORAN_SELFTEST=1 run --selftest-count || fail "the count start did not hand over"
  wait_events count $((before + 1)) || fail "no count"
  [[ $(field "$(last count)" total) == "$1" ]]
}
wait_up_to 5 counted_total 3 || fail "Enter on the confirmation deleted nothing: $(last count)"
[[ $(active) == "$notepad" ]] || fail "the deletion took the foreground from notepad ($(active))"
xdotool key Escape
wait_for notepad_active || fail "notepad lost the foreground after the deletion"

# Alt+X opens the preferences.
xdotool key alt+x
wait_for sh -c "xdotool search --name '^Preferences\$' >/dev/null" ||
  fail "Alt+X opened no preferences window"
sleep 1
shot preferences
preferences_shown() { xdotool search --onlyvisible --name '^Preferences$' >/dev/null; }
wmctrl -i -c "$(xdotool search --onlyvisible --name '^Preferences$' | head -1)"
wait_for sh -c "! xdotool search --onlyvisible --name '^Preferences\$' >/dev/null" ||
  fail "the preferences window did not close"

# A left click on the icon in Wine's notification area shows the panel
# (the tray click's default).
tray=$(xdotool search --onlyvisible --name '^Wine System Tray$' | head -1)
eval "$(xdotool getwindowgeometry --shell "$tray")"
icon=$((HEIGHT / 2))
# Clicks the icon with a button; the notification area's window sits under
# notepad.
click_icon() {
  xdotool windowraise "$tray"
  xdotool mousemove --window "$tray" "$icon" "$icon" click "$1"
}
click_icon 1
shown_by_tray() { grep -q 'panel shown by tray' "$root/first.out"; }
wait_for shown_by_tray || fail "a click on the tray icon did not show the panel"
# The panel shows at the pointer, over the icon: Escape hides it.
hidden_before=$(events hidden)
xdotool key Escape
wait_events hidden $((hidden_before + 1)) || fail "Escape did not hide the panel shown by the tray"

# A right click on the icon opens its native menu, which Wine shows as an
# override-redirect window of the program; a click picks an entry by its
# place, the entries being rows of equal height. (The keys cannot pick one
# here: Wine gives each key to the process whose X window has the keyboard
# focus, which the notification area's window keeps, while the menu's owner
# is a hidden window that X cannot focus.)
tray_menu=
tray_menu_open() {
  local window
  for window in $(xdotool search --onlyvisible --class '^skelvoran\.exe$' 2>/dev/null); do
    if [[ -z $(xdotool getwindowname "$window") ]] &&
      xwininfo -id "$window" | grep -q 'Override Redirect State: yes'; then
      tray_menu=$window
      return 0
    fi
  done
  return 1
}
open_tray_menu() {
  click_icon 3
  wait_for tray_menu_open || fail "a right click on the tray icon opened no menu"
  sleep 0.3
}
pick_tray_entry() {  # the entry's number, from the top
  eval "$(xdotool getwindowgeometry --shell "$tray_menu")"
  xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT * (2 * $1 - 1) / 4)) click 1
}
open_tray_menu
shot tray-menu
pick_tray_entry 1
wait_for grep -qF 'host request: OpenPreferences { source: TrayMenu }' "$root/first.out" ||
  fail "Preference in the tray menu asked for no preferences"
wait_for preferences_shown || fail "Preference in the tray menu opened no preferences window"
! tray_menu_open || fail "the tray menu stayed open after its choice"

# Start at log-on switched on while the program runs, as the preferences
# write it, registers the run's own Run value; switched off, removes it.
logon_name=com.gwenlarch.skelvoran.selftest-platform
SKELVORAN_SELFTEST=1 run '--selftest-settings={"general":{"autoStart":true}}'
wait_for logon_registered "$logon_name" ||
  fail "start at log-on switched on registered '$(logon_command "$logon_name")' under $run_key"
SKELVORAN_SELFTEST=1 run '--selftest-settings={"general":{"autoStart":false}}'
wait_for logon_removed "$logon_name" ||
  fail "start at log-on switched off left the Run value: $(logon_command "$logon_name")"

# Exit in the tray menu ends the program in order, as a quit does: its quit
# hooks run, it ends with 0 and takes its running.json away.
open_tray_menu
pick_tray_entry 2
wait_up_to 30 sh -c "! kill -0 $first 2>/dev/null" || fail "Exit in the tray menu did not end the program"
wait "$first" || fail "the program did not end with 0 after Exit"
for hook in 'core shutdown' 'tray removal' 'single instance release'; do
  grep -qF "quit hook: $hook" "$root/first.out" || fail "Exit did not run the quit hook '$hook'"
done
! grep -E 'did not finish within|could not be destroyed' "$root/first.out" ||
  fail "Exit did not end in order"
[[ ! -e $data/state/running.json ]] || fail "running.json stayed after Exit"
[[ ! -e $data/state/last-crash.json ]] || fail "Exit was recorded as a crash"
# Wine has no sound device here and the asynchronous PlaySoundW reports no
# failure; what shows is that the sound scaled to half passed its checks.
! grep 'the copy sound' "$root/first.out" || fail "the copy sound failed"

# A plain start: it registers its start at log-on, which its settings ask
# for, under the user's Run key, as this executable with "--auto-launch";
# a second start hands over, "--quit" ends it in order.
running=$local_app_data/com.gwenlarch.skelvoran/dev/state/running.json
run >"$root/plain.out" 2>&1 &
plain=$!
started+=("$plain")
wait_up_to 60 test -f "$running" || fail "running.json was not written"
wait_up_to 30 logon_registered Skelvoran ||
  fail "the start registered no start at log-on: '$(logon_command Skelvoran)' under $run_key"
# A second start opens the preferences, in front of notepad.
wait_for notepad_active || fail "notepad is not in front before the second start"
run --some-argument || fail "the second start did not exit with 0"
kill -0 "$plain" || fail "the first instance ended when a second started"
preferences_active() {
  local window
  window=$(xdotool search --onlyvisible --name '^Preferences$' | head -1)
  [[ -n $window && $(active) == "$(hex "$window")" ]]
}
wait_up_to 30 preferences_active || fail "the second start did not bring the preferences to the front ($(active))"
run --quit || fail "--quit did not exit with 0"
wait_up_to 30 sh -c "! kill -0 $plain 2>/dev/null" || fail "--quit did not end the first instance"
wait "$plain" || fail "the first instance did not end with 0"
[[ ! -e $running ]] || fail "running.json stayed after --quit"
[[ ! -e ${running%/*}/last-crash.json ]] || fail "the orderly exit was recorded as a crash"

# A killed instance, started with start at log-on switched off in its
# settings, which takes the Run value away: its watchdog, the same program in
# its helper mode, records the crash and starts it again.
echo "{\"general\":{\"autoStart\":false},$settings}" >"$(settings_file com.gwenlarch.skelvoran)"
running_pid() { grep -o '"pid": *[0-9]*' "$running" 2>/dev/null | grep -o '[0-9]*$'; }
log_dir=$local_app_data/com.gwenlarch.skelvoran/logs
starts=$(cat "$log_dir"/*.log | grep -c 'updater ready' || true)
run >"$root/killed.out" 2>&1 &
started+=("$!")
wait_up_to 60 running_pid >/dev/null || fail "the start to be killed wrote no running.json"
killed=$(running_pid)
# Its watchdog starts before the desktop, whose start the log tells.
wait_up_to 60 sh -c "[ \$(cat '$log_dir'/*.log | grep -c 'updater ready') -gt $starts ]" ||
  fail "the start to be killed did not get up"
wait_up_to 30 logon_removed Skelvoran ||
  fail "start at log-on switched off left the Run value: $(logon_command Skelvoran)"
"$wine" taskkill /F /PID "$killed" >/dev/null 2>&1 || fail "taskkill did not end the instance $killed"
relaunched() { [[ -n $(running_pid) && $(running_pid) != "$killed" ]]; }
wait_up_to 60 relaunched || fail "the watchdog did not start the killed instance again"
grep -q "\"pid\": *$killed\b" "${running%/*}/last-crash.json" 2>/dev/null ||
  fail "the kill was not recorded as a crash: $(cat "${running%/*}/last-crash.json" 2>/dev/null)"
run --quit || fail "--quit of the relaunched instance did not exit with 0"
wait_up_to 30 sh -c "! test -e '$running'" || fail "the relaunched instance did not end after --quit"

# The notice that automatic restart was paused is the Windows task dialog:
# Return answers its default button. (Wine's task dialog takes no Escape
# without a Cancel button.)
SKELVORAN_SELFTEST=1 run --selftest-crash-gave-up >"$root/gave-up.out" 2>&1 &
started+=("$!")
notice=
notice_shown() { notice=$(xdotool search --onlyvisible --name '^Automatic restart paused$' | head -1); [[ -n $notice ]]; }
wait_up_to 60 notice_shown || fail "no task dialog for the paused restart"
notice_active() {
  [[ $(active) == "$(hex "$notice")" ]] && return 0
  xdotool windowactivate "$notice" >/dev/null 2>&1 || true
  return 1
}
wait_for notice_active || fail "the task dialog did not come to the front ($(active))"
shot task-dialog
xdotool key Return
wait_for grep -qF "crash notice self-test result: Some(0)" "$root/gave-up.out" ||
  fail "Return on the task dialog logged: $(grep 'crash notice' "$root/gave-up.out")"

echo "Wine: capture from notepad and xclip, recognition, the tray, Alt+C, the viewer, paste-back, no re-capture, a typed search, the delete confirmation, the mouse trigger, Alt+X, the tray click, the tray menu's Preference and Exit, start at log-on on and off while running and at start, the copy sound's checks, hand-over, --quit, the watchdog and the task dialog: ok"
