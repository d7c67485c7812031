#!/usr/bin/env bash
# The Windows deploy folder, installed from this build into a fresh folder:
# - every DLL that its programs and plugins import is in the folder or is one
#   of Windows' own;
# - the recognition extension, started from there under Wine with no
#   WINEPATH, loads its DLLs and models and reads a stamp of Chinese and
#   English text;
# - its programs carry the application manifest (per-monitor DPI awareness,
#   the version 6 common controls);
# - where the build has the program: its first start from there (on a private
#   display with openbox) opens the onboarding and keeps its settings and item
#   database in the folder of the build's environment ("prod" for a Release
#   build, else "dev"), and never in the other's, with its log beside them,
#   under the Wine user's LocalAppData, and with "portable.txt" beside it in
#   the folder's "data" instead.
#
# windows_deploy_test.sh BUILD_DIR SOURCE_DIR OBJDUMP WINE_DLL_DIR WINE WINESERVER ENVIRONMENT
# WINE_DLL_DIR is Wine's folder of Windows DLLs, which stands for Windows'
# own; ENVIRONMENT is the build's, "prod" or "dev". The test runs in a Wine
# prefix of its own.
set -euo pipefail
build=$1 source=$2 objdump=$3 wine_dlls=$4 wine=$5 wineserver=$6 environment=$7
[[ $environment == prod ]] && other_environment=dev || other_environment=prod
source "$source/app/platform/desktop_test_lib.sh"
trap 'timeout 30 "$wineserver" -k 2>/dev/null || true; cleanup' EXIT

deploy=$root/deploy
cmake --install "$build" --prefix "$deploy" --strip >"$root/install.log" 2>&1 ||
  { cat "$root/install.log" >&2; fail "cmake --install did not fill the deploy folder (is deploy_programs built?)"; }
cmake -DOBJDUMP="$objdump" -DDEPLOY_DIR="$deploy" -DSYSTEM_DIR="$wine_dlls" \
  -P "$source/cmake/windows_dlls.cmake" || fail "the deploy folder lacks DLLs that its programs import"

program=$deploy/skelvoran.exe
[[ -f $program ]] && start_desktop
export WINEPREFIX=$root/wine WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"
"$wineserver" -p
timeout 300 "$wine" wineboot -i >"$root/wineboot.log" 2>&1 ||
  { cat "$root/wineboot.log" >&2; fail "the Wine prefix could not be created"; }
# Only the folder itself and Windows' own folders may serve the programs'
# DLLs, and only the folder their models.
export WINEPATH=
unset TESSDATA_PREFIX

# One request frame: the body's length in four little-endian bytes, then the body.
frame() {
  local LC_ALL=C
  local length=${#1}
  printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $((length & 255)) $((length >> 8 & 255)) \
    $((length >> 16 & 255)) $((length >> 24 & 255)))%s" "$1"
}
cp "$source/assets/ocr-stamp.png" "$root/stamp.png"
{
  frame '{"tag":"Probe"}'
  frame "{\"tag\":\"Recognize\",\"job_id\":\"stamp\",\"path\":\"Z:$root/stamp.png\"}"
} >"$root/requests"
# Started from another folder, so that the DLLs come from the program's own.
(cd "$root" && timeout 120 "$wine" "$deploy/skelvoran-ext-ocr.exe" <requests >replies 2>ocr.stderr) ||
  { cat "$root/ocr.stderr" >&2; fail "the recognition extension did not run from the deploy folder"; }
replies() { tr -d '\0-\37' <"$root/replies"; }
grep -a -q '"Available":{"languages":\["en-US","zh-Hans-CN"\]}' "$root/replies" ||
  fail "the recognition extension does not find both models: $(replies)"
for line in '剪贴板文字识别测试' 'Clipboard text check'; do
  grep -a -q "\"text\":\"$line\"" "$root/replies" || fail "the stamp's line \"$line\" was not read: $(replies)"
done
# The manifest is resource text in the executable, which Windows reads as it
# starts the program.
for exe in "$deploy"/*.exe; do
  for setting in '<dpiAwareness xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">PerMonitorV2' \
    'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"'; do
    grep -a -q -F "$setting" "$exe" || fail "${exe##*/} has no manifest with $setting"
  done
done
echo "the deploy folder holds the programs' DLLs and manifests, and the recognition extension runs from it"

if [[ ! -f $program ]]; then
  echo "note: this build has no skelvoran.exe; its starts from the deploy folder are not tried"
  exit 0
fi

# Starts the program from the deploy folder and waits until the onboarding
# opens and the folder $1 holds in the build's environment folder what a
# first start writes, and in "logs" its log; then quits it through a second
# start.
first_start() {
  local data=$1/$environment logs=$1/logs pid
  (cd "$root" && exec "$wine" "$program") >>"$root/program.log" 2>&1 & pid=$!
  started+=("$pid")
  written() {
    test -f "$data/config/settings.json" && test -f "$data/db/clipboard.db" && test -s "$logs/Skelvoran.log"
  }
  wait_up_to 120 written ||
    { tail -20 "$root/program.log" >&2; fail "a first start wrote no settings, database and log under $data"; }
  test ! -e "$1/$other_environment" || fail "a $environment build wrote into $1/$other_environment"
  wait_up_to 60 sh -c "xdotool search --name '^Welcome to Skelvoran\$' >/dev/null" ||
    fail "a first start opened no onboarding"
  (cd "$root" && timeout 60 "$wine" "$program" --quit) >>"$root/program.log" 2>&1 ||
    fail "--quit did not reach the running program"
  timeout 60 tail --pid="$pid" -f /dev/null || fail "the program did not end after --quit"
}

local_app_data=$WINEPREFIX/drive_c/users/$(id -un)/AppData/Local
installed=$local_app_data/com.gwenlarch.skelvoran
first_start "$installed"
test ! -e "$deploy/data" || fail "an installed start wrote into the deploy folder"

rm -rf "$installed"
echo "Skelvoran keeps its data beside this file." >"$deploy/portable.txt"
first_start "$deploy/data"
test ! -e "$installed" || fail "a portable start wrote under LocalAppData"
echo "a first start keeps its data in \"$environment\" under LocalAppData, and beside the program with portable.txt"
