#!/usr/bin/env bash
# The text matching and auto-group rules as real processes under a private X
# display with openbox, in the preferences of a second start whose onboarding
# is completed in settings.json. The ticket template saved as "Don't record"
# keeps an xclip copy of a ticket number out of the history while "hello"
# goes in; an auto-group rule for xclip, with a group made in its editor,
# puts xclip's next copy into that group.
set -euo pipefail
exe=$1
source "$(dirname "$0")/../../../platform/desktop_test_lib.sh"
fail_details() {
  grep -E "preferences|rule|clipboard change|ERROR|WARN" "$root/out.log" | tail -8
  import -window root "$root/failure.png" 2>/dev/null && echo "screen: $root/failure.png"
}
start_desktop 1920x1200x24

export HOME=$root/home XDG_RUNTIME_DIR=$root/run XDG_DATA_HOME=$root/data SKELVORAN_SELFTEST=1
mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
config=$XDG_DATA_HOME/com.gwenlarch.skelvoran.selftest-platform/dev/config
mkdir -p "$config"
echo '{"appearance":{"language":"en-US"},"onboarding":{"completed":true}}' >"$config/settings.json"
xclip=$(readlink -f "$(command -v xclip)")

export SKELVORAN_PROBE_LOG=$root/probe.log
SV_PREFERENCES_TAB=capture "$exe" --selftest-platform --selftest-real-clipboard \
  >>"$root/out.log" 2>&1 & app=$!
started+=("$app")
wait_events ready 1 || fail "the start did not get ready"
alt_x_opens() { xdotool key alt+x; wait_up_to 1 sh -c "xdotool search --name '^Preferences\$' >/dev/null"; }
wait_up_to 60 alt_x_opens || fail "Alt+X opened no preferences window"
shown_on_screen() { [[ -n $(element "$1") ]]; }
settled_at() { local first; first=$(element "$1"); [[ -n $first && $first == "$(element "$1")" ]]; }
stored() {
  python3 -c 'import json, sys
value = json.load(open(sys.argv[1]))
for part in sys.argv[2].split("."):
    if isinstance(value, list): value = value[int(part)] if int(part) < len(value) else None
    elif isinstance(value, dict): value = value.get(part)
print(json.dumps(value, separators=(",", ":")))' "$config/settings.json" "$1" 2>/dev/null || true
}
stored_is() { [[ $(stored "$1") == "$2" ]]; }
seen_xclip() { grep -c "clipboard change: owner Some(\"$xclip\")" "$root/out.log" || true; }
# Copies $1 with xclip and waits until the change was seen as xclip's.
copy_with_xclip() {
  local before
  before=$(seen_xclip)
  printf '%s' "$1" | xclip -selection clipboard
  wait_for sh -c "[ \$(grep -c 'clipboard change: owner Some(\"$xclip\")' '$root/out.log') -gt $before ]" ||
    fail "the copy of '$1' was not seen as xclip's"
}
recorded() { grep '"event":"clipboard"' "$SKELVORAN_PROBE_LOG" | grep "\"content\":\"$1\"" | tail -1; }

# The ticket template, saved as "Don't record": the action select is the
# field after the pattern; Down twice goes from the quick snippet to it.
# The search brings the rule lists into view.
wait_for shown_on_screen preferences-search || fail "the preferences show no search field"
click_element preferences-search
xdotool type --delay 30 "Text matching rules"
wait_for shown_on_screen custom-add-template || fail "the capture page shows no template button"
wait_for settled_at custom-add-template || fail "the template button does not settle"
click_element custom-add-template
wait_for shown_on_screen custom-template-4 || fail "the template menu did not open"
click_element custom-template-4
wait_for shown_on_screen custom-rule-pattern || fail "the rule editor did not open"
wait_for settled_at custom-rule-pattern || fail "the rule editor does not settle"
click_element custom-rule-pattern
xdotool key Tab Down Down
click_element sv-dialog-ok
wait_for stored_is clipboard.customRules.0.action '"ignore"' ||
  fail "the ticket rule was not saved as Don't record: $(stored clipboard.customRules)"
[[ $(stored clipboard.customRules.0.name) == '"Ticket number"' ]] ||
  fail "the rule is not named after its template: $(stored clipboard.customRules)"

copy_with_xclip "ABC-1234"
copy_with_xclip "hello"
wait_for sh -c "grep -q '\"content\":\"hello\"' '$SKELVORAN_PROBE_LOG'" || fail "hello was not recorded"
[[ -z $(recorded "ABC-1234") ]] || fail "the ticket number was recorded: $(recorded "ABC-1234")"

# An auto-group rule for xclip into a group made in the editor. xclip comes
# in through Add App.
click_element preferences-search
xdotool key ctrl+a
xdotool type --delay 30 "Group by source app"
wait_for shown_on_screen auto-group-add || fail "the capture page shows no auto-group add button"
wait_for settled_at auto-group-add || fail "the auto-group add button does not settle"
click_element auto-group-add
wait_for shown_on_screen auto-group-new-group || fail "the auto-group editor did not open"
click_element auto-group-new-group
wait_for shown_on_screen group-editor-name || fail "New group opened no group editor"
click_element group-editor-name
xdotool type --delay 20 "From xclip"
# Both open dialogs have an "sv-dialog-ok": the group editor's Save is the
# one under the right end of its body.
IFS=, read -r _ _ body_right body_bottom <<<"$(element group-editor)"
xdotool mousemove $((body_right - 32)) $((body_bottom + 40)) click 1
group_closed() { [[ -z $(element group-editor-name) ]]; }
wait_for group_closed || fail "the group editor did not close on Save"
click_element source-app-add
wait_for sh -c "xdotool search --onlyvisible --name '^Choose the App to Add$' >/dev/null 2>&1" || fail "Add App opened no file dialog"
picker=$(xdotool search --onlyvisible --name '^Choose the App to Add$' | head -1)
xdotool windowactivate --sync "$picker" key --clearmodifiers ctrl+a
xdotool type --delay 20 "$xclip"
xdotool key --clearmodifiers Return
wait_for shown_on_screen "excluded-app-$xclip" || fail "xclip was not added to the applications"
wait_for settled_at "excluded-app-$xclip" || fail "the new row does not settle"
click_element "excluded-app-$xclip"
click_element sv-dialog-ok
wait_for stored_is clipboard.autoGroupRules.0.appIds "[\"$xclip\"]" ||
  fail "the auto-group rule was not saved: $(stored clipboard.autoGroupRules)"
group=$(stored clipboard.autoGroupRules.0.groupId | tr -d '"')
[[ -n $group && $group != null ]] || fail "the rule names no group: $(stored clipboard.autoGroupRules)"

copy_with_xclip "grouped copy"
wait_for sh -c "grep -q '\"content\":\"grouped copy\"' '$SKELVORAN_PROBE_LOG'" ||
  fail "the grouped copy was not recorded"
[[ $(field "$(recorded "grouped copy")" groupId) == "$group" ]] ||
  fail "xclip's copy is not in the rule's group $group: $(recorded "grouped copy")"

"$exe" --selftest-quit || fail "--selftest-quit did not hand over"
wait_for sh -c "! kill -0 $app 2>/dev/null" || fail "--selftest-quit did not end the start"
echo "rules: the ticket template kept a ticket out, hello in; xclip's copy went into its group: ok"
