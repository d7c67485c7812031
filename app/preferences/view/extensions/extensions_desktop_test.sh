#!/usr/bin/env bash
# The extensions page as real processes under a private X display with
# openbox. The text-recognition extension built here is installed as
# scripts/run installs it, and the scripted WeType stand-in
# (testing/wetype_peer.py) as "wetype"; the preferences window opens on the
# extensions page. The "ocr" card shows its version and switch; the
# "wetype" card, opened, pairs with a typed code, then shows the self name
# and the phones, and Unpair asks before it shows "Not paired". With
# SV_SHOTS set, both cards are photographed open in light and dark, in
# English and Chinese, into that folder.
set -euo pipefail
exe=$1
extension=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../../platform/desktop_test_lib.sh"
fail_details() {
  grep -E "extension|wetype|preferences|ERROR|WARN" "$root/out.log" | tail -10
  [[ -f $root/peer.log ]] && tail -5 "$root/peer.log"
}
start_desktop 1920x1200x24

export HOME=$root/home XDG_RUNTIME_DIR=$root/run XDG_DATA_HOME=$root/data SKELVORAN_SELFTEST=1
export TMPDIR=$root
mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
identifier=com.gwenlarch.skelvoran.selftest-platform

# The stand-in answers a pairing and an unpairing as the companion does.
cat >"$root/peer.json" <<'JSON'
{"runs": [{"start": [{"send": {"tag": "State", "paired": false, "self_name": "", "devices": []}}],
           "on": {"Pair": [{"send": {"tag": "PairResult", "ok": true}},
                           {"send": {"tag": "State", "paired": true, "self_name": "Skelvoran · desk",
                                     "devices": [{"uin": 1001, "name": "Pixel 8"},
                                                 {"uin": 1002, "name": "iPad"}]}}],
                  "Unpair": [{"send": {"tag": "State", "paired": false, "self_name": "",
                                       "devices": []}}]}}]}
JSON
cat >"$root/wetype-ext" <<SH
#!/bin/sh
exec /usr/bin/python3 $here/../../../../testing/wetype_peer.py --script $root/peer.json --log $root/peer.log "\$@"
SH
chmod +x "$root/wetype-ext"

# Both go into the data folder of the default identifier, which the
# self-test start then takes over.
cp "$extension" "$root/staged-ocr"
"$exe" --install-extension ocr "$root/staged-ocr" >/dev/null 2>&1 ||
  fail "the text-recognition extension was not installed"
"$exe" --install-extension wetype "$root/wetype-ext" >/dev/null 2>&1 ||
  fail "the WeType stand-in was not installed"
mv "$XDG_DATA_HOME/com.gwenlarch.skelvoran" "$XDG_DATA_HOME/$identifier"
version=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["ocr"]["version"])' \
  "$(find "$XDG_DATA_HOME/$identifier" -name installed.json | head -1)")
config=$XDG_DATA_HOME/$identifier/dev/config
mkdir -p "$config"
echo '{"appearance":{"language":"en-US","theme":"light"},"onboarding":{"completed":true}}' \
  >"$config/settings.json"

export SKELVORAN_PROBE_LOG=$root/probe.log
SV_PREFERENCES_TAB=extensions "$exe" --selftest-platform >>"$root/out.log" 2>&1 & app=$!
started+=("$app")
wait_events ready 1 || fail "the start did not get ready"

shown() { [[ -n $(element "$1") ]]; }
not_shown() { ! shown "$1"; }
# The hotkey is grabbed once the start is through: press until it answers.
alt_x_opens() { xdotool key alt+x; wait_up_to 1 sh -c "xdotool search --name '^Preferences\$' >/dev/null"; }
wait_up_to 60 alt_x_opens || fail "Alt+X opened no preferences window"
wait_for shown extension-ocr-card || fail "the window did not open on the extensions page"

# The installed extension shows as installed: its version and its switch.
wait_for shown extension-ocr-badge || fail "the ocr card shows no badge"
shown extension-ocr-enabled || fail "the ocr card shows no switch"
not_shown extension-ocr-install || fail "the installed ocr card offers Install"
grep -q "\"version\": *\"$version\"" "$(find "$XDG_DATA_HOME/$identifier" -name installed.json | head -1)" ||
  fail "installed.json lost the ocr version"

# Opened, the active card shows its recognition section and engine picker
# in place of what the extension does.
click_element extension-ocr-toggle
wait_for shown preferences-ocr-anchor || fail "the ocr card did not open on its section"
shown ocr-engine-picker || fail "the open ocr card shows no engine picker"
not_shown extension-ocr-details || fail "the active ocr card shows the details too"
click_element extension-ocr-toggle
wait_for not_shown preferences-ocr-anchor || fail "the ocr card did not close"

# The WeType card, opened, shows the companion's state once it runs.
click_element extension-wetype-toggle
wait_up_to 60 shown wetype-pair || fail "the WeType section offered no Pair"
click_element wetype-pair
wait_for shown wetype-code || fail "the pairing dialog did not open"
click_element wetype-code
xdotool type --delay 20 " 246810 "
click_element sv-dialog-ok
wait_up_to 30 shown wetype-paired || fail "the section did not show the pairing"
wait_for shown wetype-devices || fail "the section did not show the phones"
grep -q '"code": *"246810"' "$root/peer.log" || fail "the companion did not get the trimmed code"
! grep -qF 246810 "$root/out.log" || fail "the program logged the pairing code"

photograph() {  # name
  [[ -n ${SV_SHOTS:-} ]] || return 0
  mkdir -p "$SV_SHOTS"
  sleep 0.5
  import -window root "$SV_SHOTS/$1.png"
}
if [[ -n ${SV_SHOTS:-} ]]; then
  sleep 4  # the pairing's toast goes
  click_element extension-ocr-toggle
  wait_for shown preferences-ocr-anchor || fail "the ocr card did not open"
  for language in en-US zh-CN; do
    for theme in light dark; do
      "$exe" --selftest-settings="{\"appearance\":{\"language\":\"$language\",\"theme\":\"$theme\"}}" ||
        fail "the settings patch did not hand over"
      sleep 1
      photograph "extensions-$language-$theme"
    done
  done
  "$exe" --selftest-settings='{"appearance":{"language":"en-US","theme":"light"}}'
  click_element extension-ocr-toggle
  wait_for not_shown preferences-ocr-anchor || fail "the ocr card did not close"
fi

# Unpair asks first, then the section shows "Not paired".
click_element wetype-unpair
wait_for shown message-detail || fail "the unpair confirmation did not open"
photograph unpair-confirmation
click_element sv-dialog-ok
wait_up_to 30 shown wetype-not-paired || fail "the section did not show the unpairing"
grep -q '"tag": *"Unpair"' "$root/peer.log" || fail "the companion was not asked to unpair"

"$exe" --selftest-quit || fail "--selftest-quit did not hand over"
wait_for sh -c "! kill -0 $app 2>/dev/null" || fail "--selftest-quit did not end the start"
echo "extensions: the installed ocr card, and WeType paired and unpaired: ok"
