#!/usr/bin/env bash
# The list demo and the core list as real processes under openbox: each
# opens the panel, lays out rows (the sample fixture; the 24 records captured
# into the throw-away core) and quits in order on SIGTERM with 0. The
# private folders of the core list and of the generated images go with them.
set -euo pipefail
exe=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../platform/desktop_test_lib.sh"
export SKELVORAN_SELFTEST=1 HOME=$root TMPDIR=$root
fail_details() { tail -n 20 "$root"/*.stderr; }
start_desktop

# The rows of the list's last layout, once it has drawn some.
laid_out_rows() {
  grep -o "list hints applied: [0-9.]*px for [0-9]* rows" "$root/$1.stderr" | tail -1 |
    grep -o "for [0-9]* rows" | grep -o "[0-9]*"
}
has_rows() { [[ $(laid_out_rows "$1") -gt 0 ]] 2>/dev/null; }

stop() {  # name: SIGTERM quits in order
  kill -TERM "${pids[$1]}"
  local status=0
  wait "${pids[$1]}" || status=$?
  [[ $status == 0 ]] || fail "$1 ended with $status after SIGTERM"
}
declare -A pids

# The core list opens its panel only when asked; "--selftest-show" does it.
run_private demo --selftest-list-demo
run_private core --selftest-core-list --selftest-show
wait_for has_rows demo || wait_for has_rows demo || fail "the list demo laid out no rows"
wait_for has_rows core || wait_for has_rows core || fail "the core list laid out no rows"
grep -q "selftest core started in [0-9]* ms" "$root/core.stderr" ||
  fail "the core list did not log its core's start"
[[ $(laid_out_rows core) == 24 ]] || fail "the core list shows $(laid_out_rows core) rows, not 24"
core_dirs=("$root"/skelvoran-selftest-core-*)
[[ ${#core_dirs[@]} == 1 && -d ${core_dirs[0]} ]] || fail "no private folder of the core list"
[[ $(stat -c %a "${core_dirs[0]}") == 700 ]] || fail "the core list's folder is not private"
stop demo
stop core
[[ ! -e ${core_dirs[0]} ]] || fail "the core list's folder stayed after the quit"
! compgen -G "$root/skelvoran-native-fixtures-*" >/dev/null ||
  fail "the generated images stayed after the quit"
# The assets, the sample fixture and the throw-away core came up whole.
! grep -h "ERROR Skelvoran::clipboard" "$root/demo.stderr" "$root/core.stderr" ||
  fail "a list mode logged an error of its preparation"
# The window manager's mapping of the new panel is no move of the panel.
! grep -h "differs from the target" "$root/demo.stderr" "$root/core.stderr" ||
  fail "a first show reported a moved panel"
