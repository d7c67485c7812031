#!/usr/bin/env bash
# Runs a Windows program under Wine for CTest: wine_run.sh LOADER PROGRAM
# [ARGUMENTS...]. A program that is the first of the Wine prefix to need the
# desktop starts Wine's desktop process, which inherits its standard output
# and stays for some seconds after the last program has gone. Had the
# program written into CTest's pipe, CTest would wait for that process too;
# so the program writes into a file, which is passed on to CTest as it grows
# until the program ends.
set -uo pipefail
output=$(mktemp "${TMPDIR:-/tmp}/wine-run.XXXXXX")
trap 'rm -f "$output"' EXIT
"$@" >"$output" 2>&1 &
program=$!
tail -f -n +1 -s 0.2 --pid="$program" "$output"
wait "$program"
