#!/usr/bin/env bash
# The executable's "--install-extension ID FILE", as scripts/run uses it: the
# built text-recognition extension is installed once, at the program's own
# version and with mode 0755; a later run leaves it as it is; a wrong id or
# wrong arguments fail without touching the extensions folder.
set -euo pipefail
exe=$1
extension=$2
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
export XDG_DATA_HOME=$root/data HOME=$root XDG_RUNTIME_DIR=$root/run
mkdir -m 700 "$XDG_RUNTIME_DIR"
extensions=$root/data/com.gwenlarch.skelvoran/dev/extensions
fail() { echo "FAIL: $*" >&2; exit 1; }

"$exe" --install-extension foo "$extension" && fail "an unknown id was installed"
set +e
"$exe" --install-extension ocr; status=$?
set -e
[[ $status == 2 ]] || fail "a missing file argument ended with $status, not 2"
test ! -e "$extensions" || fail "a refused installation touched the extensions folder"

# While the program runs (it holds the single-instance lock) nothing is
# installed: the running program owns installed.json.
cp "$extension" "$root/staged"
if flock "$XDG_RUNTIME_DIR/com.gwenlarch.skelvoran-sim.lock" \
  "$exe" --install-extension ocr "$root/staged" 2>"$root/err"; then
  fail "an installation ran beside the running program"
fi
grep -q "Skelvoran is running; quit it first" "$root/err" || fail "the refusal did not say why"
test -e "$root/staged" && test ! -e "$extensions" || fail "a refused installation touched files"

"$exe" --install-extension ocr "$root/staged" | grep -q "^installed extension ocr " ||
  fail "the first installation did not report itself"
test ! -e "$root/staged" || fail "the staged file was not taken over"
installed=$(find "$extensions/ocr" -name skelvoran-ext-ocr)
[[ -n $installed ]] || fail "no executable was placed"
[[ $(stat -c %a "$installed") == 755 ]] || fail "the executable has mode $(stat -c %a "$installed")"
cmp -s "$extension" "$installed" || fail "the executable differs from the built one"
python3 - "$extensions/installed.json" <<'PY' || fail "installed.json does not record ocr"
import json, sys
entry = json.load(open(sys.argv[1]))["ocr"]
assert entry["protocol"] == 2 and entry["enabled"] is True, entry
PY

cp "$extension" "$root/staged"
"$exe" --install-extension ocr "$root/staged" | grep -q "is installed already" ||
  fail "a second run did not leave the installed extension alone"
test -e "$root/staged" || fail "a second run took the staged file"
echo "install extension: all checks passed"
