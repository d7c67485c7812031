# Shared by the tests that run the Windows program under Wine (sourced after
# desktop_test_lib.sh): the Wine tools and a fresh start of a Wine prefix on
# the private desktop.
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
# A path of this machine as a Windows program sees it, on Wine's drive Z:.
windows_path() { echo "Z:${1//\//\\}"; }

# Starts the display with openbox and a persistent server for the prefix at
# $1, creates the prefix, and has a program that dies of an exception leave
# a text backtrace instead of a crash dialog. The prefix's server ends with
# the test.
start_wine_desktop() {
  export WINEPREFIX=$1 WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  wine_down() { timeout 30 "$wineserver" -k 2>/dev/null || true; cleanup; }
  trap wine_down EXIT
  mkdir -p "$WINEPREFIX"
  start_desktop
  "$wineserver" -p
  timeout 300 "$wine" wineboot -i >"$root/wineboot.log" 2>&1 ||
    { cat "$root/wineboot.log"; fail "no Wine prefix"; }
  "$wine" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
}
