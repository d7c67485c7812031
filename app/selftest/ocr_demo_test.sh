#!/usr/bin/env bash
# The OCR demo under openbox with the text-recognition extension built here,
# installed as scripts/run installs it: two images rendered here are stored
# as copies at the start and recognised, and the acceptance passes; an empty
# folder fails the acceptance; a missing SV_OCR_DEMO_DIR fails the start.
set -euo pipefail
exe=$1
extension=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../platform/desktop_test_lib.sh"
export HOME=$root TMPDIR=$root
fail_details() { for log in "$root"/*.stderr; do echo "--- $log"; grep -v DEBUG "$log" | tail -8; done; }
start_desktop

# The extension goes into the data folder of the default identifier; the
# demo's runs have one of their own, which takes the installed folder over.
install_for() {  # run name
  mkdir -p -m 700 "$root/install-run"
  cp "$extension" "$root/staged"
  XDG_RUNTIME_DIR=$root/install-run XDG_DATA_HOME=$root/$1-data \
    "$exe" --install-extension ocr "$root/staged" >/dev/null || fail "the extension was not installed"
  mv "$root/$1-data/com.gwenlarch.skelvoran" "$root/$1-data/com.gwenlarch.skelvoran.selftest-ocr-demo"
}
render() {  # text, file
  cat >"$root/text.svg" <<SVG
<svg xmlns="http://www.w3.org/2000/svg" width="900" height="200">
  <rect width="900" height="200" fill="white"/>
  <text x="40" y="130" font-family="DejaVu Sans" font-size="96" fill="black">$1</text>
</svg>
SVG
  rsvg-convert -o "$2" "$root/text.svg"
}

declare -A pids
ended_with() {  # name, exit status
  local status=0
  wait "${pids[$1]}" || status=$?
  [[ $status == "$2" ]] || fail "$1 ended with $status, not $2"
}
logged() { grep -qF "$2" "$root/$1.stderr"; }  # name, text

mkdir "$root/demo" "$root/empty"
render "Exit 13 ahead" "$root/demo/a-exit.png"
render "Gate 7 closed" "$root/demo/b-gate.png"
# Not an image of the demo: the extension test is exact.
cp "$root/demo/a-exit.png" "$root/demo/c-upper.PNG"

export SKELVORAN_SELFTEST=1 SV_OCR_DEMO_VERIFY=1 SV_OCR_DEMO_MODE=fresh
install_for passed
SV_OCR_DEMO_DIR=$root/demo run_private passed --selftest-ocr-demo
install_for empty
SV_OCR_DEMO_DIR=$root/empty run_private empty --selftest-ocr-demo
run_private unset --selftest-ocr-demo

ended_with unset 1
logged unset "the OCR demo images could not be stored: SV_OCR_DEMO_DIR is not set" ||
  fail "a missing SV_OCR_DEMO_DIR did not fail the start"
ended_with empty 1
logged empty "OCR demo acceptance failed: OcrStatus { enabled: true, total_images: 0," ||
  fail "an empty folder did not fail the acceptance"
ended_with passed 0
logged passed "OCR demo acceptance passed: OcrStatus { enabled: true, total_images: 2, recognized: 2, with_text: 2, failed: 0, pending: 0, running: false }" ||
  fail "the two images were not accepted"
echo "ocr demo: all checks passed"
