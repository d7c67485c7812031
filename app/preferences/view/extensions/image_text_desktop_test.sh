#!/usr/bin/env bash
# The text-recognition section as real processes under a private X display
# with openbox, with the recognition extension built here installed as
# scripts/run installs it. Alt+X opens the preferences on the extensions
# page; a PNG reading "Exit 13 ahead" copied with xclip is recognised and
# the open "ocr" card says so, with the extension's languages; switched
# off, the card tells of the saved text and offers Delete, which asks
# first, then says so and takes the section out of the card. With SV_SHOTS
# set, each state is photographed in light and dark, in English and
# Chinese, into that folder.
set -euo pipefail
exe=$1
extension=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../../platform/desktop_test_lib.sh"
fail_details() {
  grep -E "ocr|image text|extension|preferences|ERROR|WARN" "$root/out.log" | tail -10
}
start_desktop 1920x1200x24

export HOME=$root/home XDG_RUNTIME_DIR=$root/run XDG_DATA_HOME=$root/data SKELVORAN_SELFTEST=1
export TMPDIR=$root
mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
identifier=com.gwenlarch.skelvoran.selftest-platform

# Installed into the data folder of the default identifier, which the
# self-test start then takes over.
cp "$extension" "$root/staged-ocr"
"$exe" --install-extension ocr "$root/staged-ocr" >/dev/null 2>&1 ||
  fail "the text-recognition extension was not installed"
mv "$XDG_DATA_HOME/com.gwenlarch.skelvoran" "$XDG_DATA_HOME/$identifier"
config=$XDG_DATA_HOME/$identifier/dev/config
mkdir -p "$config"
echo '{"appearance":{"language":"en-US","theme":"light"},"onboarding":{"completed":true}}' \
  >"$config/settings.json"

export SKELVORAN_PROBE_LOG=$root/probe.log
SV_PREFERENCES_TAB=extensions "$exe" --selftest-platform --selftest-real-clipboard \
  >>"$root/out.log" 2>&1 & app=$!
started+=("$app")
wait_events ready 1 || fail "the start did not get ready"

# Each look asks the program and waits for its answer, so the waits below
# that look are bounded by time, not by a count of tries.
within() {  # seconds, then the condition command
  local end=$((SECONDS + $1))
  shift
  while ((SECONDS < end)); do "$@" && return 0; sleep 0.2; done
  return 1
}
shown() { [[ -n $(element "$1") ]]; }
not_shown() { ! shown "$1"; }
# What the shown widget of an element says (its accessible name or text).
says() {
  local before
  before=$(events element)
  "$exe" --selftest-element="$1" || fail "--selftest-element=$1 did not hand over"
  wait_events element $((before + 1)) || fail "no answer what $1 says"
  last element | python3 -c 'import json,sys; print(json.loads(sys.stdin.read())["text"] or "")'
}
says_is() { [[ $(says "$1") == "$2" ]]; }
section_is() {  # title, description
  says_is image-text-title "$1" && { [[ -z ${2:-} ]] || says_is image-text-description "$2"; }
}
photograph() {  # state
  [[ -n ${SV_SHOTS:-} ]] || return 0
  mkdir -p "$SV_SHOTS"
  for language in en-US zh-CN; do
    for theme in light dark; do
      "$exe" --selftest-settings="{\"appearance\":{\"language\":\"$language\",\"theme\":\"$theme\"}}" ||
        fail "the settings patch did not hand over"
      sleep 1
      import -window root "$SV_SHOTS/image-text-$1-$language-$theme.png"
    done
  done
  "$exe" --selftest-settings='{"appearance":{"language":"en-US","theme":"light"}}' ||
    fail "the settings patch did not hand over"
  within 10 says_is image-text-title "$2" || fail "the section did not come back to English"
}

# The hotkey is grabbed once the start is through: press until it answers.
alt_x_opens() { xdotool key alt+x; wait_up_to 1 sh -c "xdotool search --name '^Preferences\$' >/dev/null"; }
within 60 alt_x_opens || fail "Alt+X opened no preferences window"
within 10 shown extension-ocr-card || fail "the window did not open on the extensions page"
within 10 shown extension-ocr-toggle || fail "the ocr card shows no toggle"
click_element extension-ocr-toggle
within 30 shown preferences-ocr-anchor || fail "the active ocr card shows no recognition section"

convert -size 640x140 xc:white -fill black -font DejaVu-Sans -pointsize 56 \
  -annotate +30+95 'Exit 13 ahead' "$root/sign.png"
# xclip stays in front (-quiet) as the owner of the clipboard until the end.
xclip -quiet -selection clipboard -t image/png -i "$root/sign.png" >/dev/null 2>&1 &
started+=("$!")
wait_for sh -c "grep -q '\"name\":\"ClipboardUpserted\"' '$SKELVORAN_PROBE_LOG'" ||
  fail "the copied image was not captured"
done_title="1 image recognized"
done_line="1 with text · Language: English, Chinese (Simplified)"
within 120 section_is "$done_title" "$done_line" ||
  fail "the section says '$(says image-text-title)' / '$(says image-text-description)'"
within 10 shown image-text-recognize-all || fail "the recognised section offers no Recognize all again"
photograph done "$done_title"

# Switched off, the saved text stays and can be deleted.
click_element extension-ocr-enabled
within 30 says_is image-text-title "Saved image text" ||
  fail "the switched-off section says '$(says image-text-title)'"
shown image-text-delete || fail "the switched-off section offers no Delete"
photograph saved "Saved image text"

# Delete asks first, with the count; a No keeps the text, a Yes deletes it.
question="Delete the text recognized in 1 image? Getting it back takes the extension again and a new pass over every image."
click_element image-text-delete
within 10 says_is sv-confirm-message "$question" ||
  fail "Delete did not ask first: '$(says sv-confirm-message)'"
click_element sv-confirm-cancel
within 10 not_shown sv-confirm || fail "No did not close the question"
says_is image-text-title "Saved image text" || fail "No took the saved text away"
click_element image-text-delete
within 10 shown sv-confirm-ok || fail "Delete did not ask again"
if [[ -n ${SV_SHOTS:-} ]]; then
  sleep 0.5
  import -window root "$SV_SHOTS/image-text-confirm-en-US-light.png"
fi
click_element sv-confirm-ok
within 10 says_is sv-toast "Image text deleted" || fail "no toast told of the deletion"
within 30 not_shown preferences-ocr-anchor || fail "the section stayed after Delete"
shown extension-ocr-card || fail "the ocr card went with the section"
if [[ -n ${SV_SHOTS:-} ]]; then import -window root "$SV_SHOTS/image-text-deleted-en-US-light.png"; fi

"$exe" --selftest-quit || fail "--selftest-quit did not hand over"
wait_for sh -c "! kill -0 $app 2>/dev/null" || fail "--selftest-quit did not end the start"
echo "image text: recognised, saved and deleted: ok"
