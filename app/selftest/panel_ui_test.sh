#!/usr/bin/env bash
# "--selftest-panel-ui" under openbox: every section passes and the run
# ends with 0; an accessibility dump is written where SKELVORAN_A11Y_DUMP says.
set -euo pipefail
exe=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../platform/desktop_test_lib.sh"
export SKELVORAN_SELFTEST=1 HOME=$root XDG_RUNTIME_DIR=$root/run XDG_DATA_HOME=$root/data
export XDG_CONFIG_HOME=$root/config SKELVORAN_A11Y_DUMP=$root/a11y.json
mkdir -m 700 "$root/run"
fail_details() { grep "selftest" "$root/stderr" | tail -20; }
start_desktop
status=0
timeout 120 "$exe" --selftest-panel-ui 2>"$root/stderr" || status=$?
[[ $status == 0 ]] || fail "--selftest-panel-ui ended with $status"
grep -q "panel ui selftest: [0-9]* passed, 0 failed" "$root/stderr" || fail "no summary line"
grep -q "panel ui selftest: ok   exports the accessibility tree" "$root/stderr" ||
  fail "the accessibility tree was not exported"
python3 -c 'import json, sys; json.load(open(sys.argv[1]))' "$root/a11y.json" ||
  fail "the accessibility dump is not JSON"
