#!/usr/bin/env bash
# The text-recognition memory self-test as real processes: the arguments
# that end it at once or only generate the images, the closed gate that
# lets the normal start go on, and a measurement with recognition off on a
# real core, whose one report line is checked and whose folder must be gone.
set -euo pipefail
exe=$1
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
export HOME=$root TMPDIR=$root XDG_DATA_HOME=$root/data XDG_CONFIG_HOME=$root/config
export XDG_RUNTIME_DIR=$root/run
mkdir -m 700 "$XDG_RUNTIME_DIR"
fail() { echo "FAIL: $*" >&2; for f in "$root"/*.out "$root"/*.err; do [[ -f $f ]] && { echo "--- $f"; tail -5 "$f"; }; done >&2; exit 1; }

# name, expected status, then the arguments; the run's output in $root/name.*
run() {
  local name=$1 expected=$2 status=0
  shift 2
  timeout 300 "$exe" "$@" >"$root/$name.out" 2>"$root/$name.err" || status=$?
  [[ $status == "$expected" ]] || fail "$name ended with $status, not $expected"
}

mode_error="use --ocr-mode=off or --ocr-mode=on"
SKELVORAN_SELFTEST=1 run no-mode 1 --selftest-ocr-memory
SKELVORAN_SELFTEST=1 run other-mode 1 --selftest-ocr-memory --ocr-mode=maybe
for name in no-mode other-mode; do
  [[ $(cat "$root/$name.err") == "$mode_error" ]] || fail "$name did not say $mode_error"
  [[ ! -s $root/$name.out ]] || fail "$name printed a report"
done

SKELVORAN_SELFTEST=1 run generate 0 --selftest-ocr-memory "--selftest-ocr-generate=$root/images"
[[ $(find "$root/images/00" -name '*.png' | wc -l) == 30 ]] || fail "generation wrote no 30 images"
[[ ! -s $root/generate.out ]] || fail "generation measured as well"
test ! -e "$XDG_DATA_HOME" || fail "generation started the program"

# Behind a closed gate the switches are inert: the program starts normally
# (a first instance with --quit takes the single instance and ends).
run closed-gate 0 --selftest-ocr-memory --ocr-mode=maybe --quit
[[ ! -s $root/closed-gate.out ]] && ! grep -q "$mode_error" "$root/closed-gate.err" ||
  fail "a closed gate ran the self-test"
test -d "$XDG_DATA_HOME/com.gwenlarch.skelvoran" || fail "a closed gate did not start normally"

SKELVORAN_SELFTEST=1 run off 0 --selftest-ocr-memory --ocr-mode=off
python3 - "$root/off.out" <<'PY' || fail "the report of mode off is wrong"
import json, os, sys
lines = open(sys.argv[1]).read().splitlines()
assert len(lines) == 1, lines
report = json.loads(lines[0])
assert list(report) == ["mode", "images", "settle_seconds", "PrivateWorkingSetSize",
                        "PrivateUsage", "HelperPeakPrivateUsage", "data_dir"], list(report)
assert report["mode"] == "off" and report["images"] == 30 and report["settle_seconds"] == 20, report
assert report["HelperPeakPrivateUsage"] == 0, report
assert report["PrivateWorkingSetSize"] > 0 and report["PrivateUsage"] > 0, report
assert os.path.basename(report["data_dir"]).startswith("skelvoran-selftest-ocr-memory-"), report
assert not os.path.exists(report["data_dir"]), "the private folder stayed"
PY
echo "ocr memory: all checks passed"
