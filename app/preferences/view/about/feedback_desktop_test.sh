#!/usr/bin/env bash
# The problem report as real processes under a private X display with
# openbox, against a local feedback service (the scripted HTTPS server of
# the tests, named by the updater's test configuration). Two marker texts
# are copied with xclip first, one of them sensitive through a custom rule.
# A report opened from the about page is sent and answered 201 with a
# receipt; a second one is answered 429, and "Save as File" writes the
# report through the save dialog, driven by xdotool. Unpacked, the file
# holds the typed description, the settings with the rule, and neither
# marker; nor does the program's log.
set -euo pipefail
exe=$1
here=$(dirname "$0")
source "$here/../../../platform/desktop_test_lib.sh"
fail_details() { grep -E "feedback|preferences|ERROR|WARN" "$root/out.log" | tail -8; }
logged() { grep -F "$1" "$root/out.log" >/dev/null; }
start_desktop 1920x1200x24

export HOME=$root/home XDG_RUNTIME_DIR=$root/run XDG_DATA_HOME=$root/data SKELVORAN_SELFTEST=1
mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
config=$XDG_DATA_HOME/com.gwenlarch.skelvoran.selftest-platform/dev/config
mkdir -p "$config"
plain_marker=SVMARK-plain-7731-quokka
secret_marker=SVSECRET-4242-wombat
cat >"$config/settings.json" <<'JSON'
{"appearance":{"language":"en-US"},"onboarding":{"completed":true},
 "clipboard":{"customRules":[{"id":"text-rule-1","name":"Secrets","pattern":"SVSECRET-[0-9]+-[a-z]+",
  "action":"sensitive","enabled":true}]}}
JSON

# The feedback service: 201 with a receipt until the routes change.
service=$root/service
mkdir -p "$service"
routes() {  # status, body
  printf '{"/api/v1/feedback":{"status":%s,"pieces":[%s]}}' "$1" "$2" >"$service/routes.json.new"
  mv "$service/routes.json.new" "$service/routes.json"
}
routes 201 '"{\"id\":\"1\",\"code\":\"FB-7K2M9Q\"}"'
python3 "$here/../../../../testing/https_server.py" "$service" >"$root/service.out" 2>&1 &
started+=("$!")
wait_up_to 30 grep -q '"port"' "$root/service.out" || fail "the feedback service did not start"
port=$(grep -o '"port": *[0-9]*' "$root/service.out" | grep -o '[0-9]*$')
cert=$(grep -o '"cert": *"[^"]*"' "$root/service.out" | sed 's/.*: *"//; s/"$//')
printf '{"apiBase":"https://127.0.0.1:%s","caFile":"%s"}' "$port" "$cert" >"$root/updater.json"
export SV_UPDATER_TEST_CONFIG=$root/updater.json

export SKELVORAN_PROBE_LOG=$root/probe.log
SV_PREFERENCES_TAB=about "$exe" --selftest-platform --selftest-real-clipboard \
  >>"$root/out.log" 2>&1 & app=$!
started+=("$app")
wait_events ready 1 || fail "the start did not get ready"

upserted() { grep -c '"name":"ClipboardUpserted"' "$SKELVORAN_PROBE_LOG" 2>/dev/null || true; }
for marker in "$plain_marker" "$secret_marker"; do
  before=$(upserted)
  echo -n "$marker" | xclip -selection clipboard
  wait_for sh -c "[ \$(grep -c '\"name\":\"ClipboardUpserted\"' '$SKELVORAN_PROBE_LOG') -gt $before ]" ||
    fail "the copy of $marker was not captured"
done

# The hotkey is grabbed once the start is through: press until it answers.
alt_x_opens() { xdotool key alt+x; wait_up_to 1 sh -c "xdotool search --name '^Preferences\$' >/dev/null"; }
wait_up_to 60 alt_x_opens || fail "Alt+X opened no preferences window"
shown() { [[ -n $(element "$1") ]]; }
wait_for shown action-about.website || fail "the window did not open on the about page"
# The diagnostics rows sit behind the page's "More options".
click_element preferences-more-options
wait_for shown action-diagnostics.reportProblem || fail "the report row did not show"

# Opens the report, waits for its attachments and sends the description.
report() {
  click_element action-diagnostics.reportProblem
  wait_up_to 30 shown feedback-attachment-0 || fail "the report's attachments did not show"
  click_element feedback-description
  xdotool type --delay 10 "$1"
  click_element sv-dialog-ok
}

report "The panel froze after a paste."
wait_up_to 30 logged "feedback sent: FB-7K2M9Q" || fail "the report was not sent"
wait_for shown message-detail || fail "the receipt was not shown"
click_element sv-dialog-ok
not_shown() { ! shown "$1"; }
wait_for not_shown message-detail || fail "the receipt did not close"
[[ $(grep -c '"method": *"POST"' "$service/requests.jsonl") == 1 ]] ||
  fail "the service did not get one report: $(cat "$service/requests.jsonl")"

routes 429 '"{}"'
description="Second report, kept as a file."
report "$description"
wait_up_to 30 logged "feedback was not sent: too many feedback reports today" ||
  fail "the refusal was not logged"
wait_for shown message-detail || fail "the failure dialog did not open"
click_element sv-dialog-ok  # Save as File
wait_for sh -c "xdotool search --onlyvisible --name '^Save' >/dev/null 2>&1" ||
  fail "no save dialog opened"
saved=$root/report/Skelvoran-feedback.json.gz
mkdir -p "$(dirname "$saved")"
dialog=$(xdotool search --onlyvisible --name '^Save' | head -1)
xdotool windowactivate --sync "$dialog" key --clearmodifiers ctrl+a
xdotool type --delay 10 "$saved"
xdotool key --clearmodifiers Return
wait_for test -s "$saved" || fail "the save dialog wrote no report"

gunzip -c "$saved" >"$root/report.json" || fail "the saved report is no gzip file"
python3 - "$root/report.json" "$description" "$plain_marker" "$secret_marker" <<'PY' || fail "the saved report is wrong"
import json, sys
path, description, *markers = sys.argv[1:]
text = open(path, encoding="utf-8").read()
body = json.loads(text)
assert body["description"] == description, body["description"]
assert body["settings"]["clipboard"]["customRules"][0]["pattern"] == "SVSECRET-[0-9]+-[a-z]+"
for marker in markers:
    assert marker not in text, "a copied text is in the report: " + marker
PY
for marker in "$plain_marker" "$secret_marker"; do
  ! grep -qF "$marker" "$root/out.log" || fail "the program's log holds a copied text: $marker"
done

"$exe" --selftest-quit || fail "--selftest-quit did not hand over"
wait_for sh -c "! kill -0 $app 2>/dev/null" || fail "--selftest-quit did not end the start"
echo "feedback: sent with its receipt, refused with 429 and saved without the copied texts: ok"
