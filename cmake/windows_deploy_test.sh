#!/usr/bin/env bash
# The Windows deploy folder, installed from this build into a fresh folder:
# every DLL that its programs and plugins import is in the folder or is one of
# Windows' own, and the recognition extension, started from there under Wine
# with no WINEPATH, loads its DLLs and models and reads a stamp of Chinese and
# English text.
#
# windows_deploy_test.sh BUILD_DIR SOURCE_DIR OBJDUMP WINE_DLL_DIR WINE WINESERVER
# WINE_DLL_DIR is Wine's folder of Windows DLLs, which stands for Windows'
# own. The test takes the Wine prefix of $WINEPREFIX (scripts/test-windows
# prepares one), or makes one of its own.
set -euo pipefail
build=$1 source=$2 objdump=$3 wine_dlls=$4 wine=$5 wineserver=$6

root=$(mktemp -d "$build/deploy-test.XXXXXX")
own_prefix=
cleanup() {
  [[ -z $own_prefix ]] || timeout 30 "$wineserver" -k 2>/dev/null || true
  [[ -n ${KEEP:-} ]] || rm -rf "$root"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

deploy=$root/deploy
cmake --install "$build" --prefix "$deploy" >"$root/install.log" 2>&1 ||
  { cat "$root/install.log" >&2; fail "cmake --install did not fill the deploy folder"; }
cmake -DOBJDUMP="$objdump" -DDEPLOY_DIR="$deploy" -DSYSTEM_DIR="$wine_dlls" \
  -P "$source/cmake/windows_dlls.cmake" || fail "the deploy folder lacks DLLs that its programs import"

if [[ -z ${WINEPREFIX:-} ]]; then
  own_prefix=1
  export WINEPREFIX=$root/wine WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  mkdir -p "$WINEPREFIX"
  "$wineserver" -p
  timeout 300 "$wine" wineboot -i >"$root/wineboot.log" 2>&1 ||
    { cat "$root/wineboot.log" >&2; fail "the Wine prefix could not be created"; }
fi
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
grep -a -q '"Available":{"languages":\["en-US","zh-Hans-CN"\]}' "$root/replies" ||
  fail "the recognition extension does not find both models: $(tr -d '\0-\37' <"$root/replies")"
for line in '剪贴板文字识别测试' 'Clipboard text check'; do
  grep -a -q "\"text\":\"$line\"" "$root/replies" ||
    fail "the stamp's line \"$line\" was not read: $(tr -d '\0-\37' <"$root/replies")"
done
echo "the deploy folder holds the programs' DLLs, and the recognition extension runs from it"
