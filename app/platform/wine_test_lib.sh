# Shared by the tests that run the Windows program under Wine (sourced after
# desktop_test_lib.sh): the Wine tools, a fresh start of a Wine prefix on the
# private desktop, the deploy folder, fresh data folders, notepad in front,
# Alt+C and where the program shows an element.
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
# A path of this machine as a Windows program sees it, on Wine's drive Z:.
windows_path() { echo "Z:${1//\//\\}"; }

# Starts the display with openbox and a persistent server for the prefix at
# $1, creates the prefix, and has a program that dies of an exception leave
# a text backtrace instead of a crash dialog. The prefix's server ends with
# the test. Shortcuts stay in the prefix: no menu entries of the machine's
# desktop are made for them.
start_wine_desktop() {
  export WINEPREFIX=$1 WINEARCH=win64 WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  wine_down() { timeout 30 "$wineserver" -k 2>/dev/null || true; cleanup; }
  trap wine_down EXIT
  mkdir -p "$WINEPREFIX"
  start_desktop
  "$wineserver" -p
  timeout 300 "$wine" wineboot -i >"$root/wineboot.log" 2>&1 ||
    { cat "$root/wineboot.log"; fail "no Wine prefix"; }
  "$wine" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
}

# Fills $root/deploy from the build folder $1 as the installation lays it
# out and sets deploy and exe (the program there). The program then finds
# its DLLs, plugins and models in its own folder, without WINEPATH.
install_deploy() {
  deploy=$root/deploy
  cmake --install "$1" --prefix "$deploy" --strip >"$root/install.log" 2>&1 ||
    { cat "$root/install.log" >&2; fail "cmake --install did not fill the deploy folder (is deploy_programs built?)"; }
  exe=$deploy/skelvoran.exe
  export WINEPATH=
  unset QT_PLUGIN_PATH TESSDATA_PREFIX
}

# A fresh data folder, in the prefix's LocalAppData, for each identifier
# after the first argument, holding that argument as its settings.json; sets
# local_app_data.
fresh_data_folders() {
  local settings=$1 identifier
  shift
  local_app_data=$(echo "$WINEPREFIX"/drive_c/users/*/AppData/Local)
  for identifier in "$@"; do
    rm -rf "${local_app_data:?}/$identifier"
    mkdir -p "$local_app_data/$identifier/dev/config"
    echo "$settings" >"$local_app_data/$identifier/dev/config/settings.json"
  done
}

# Alt+C as a user types it, Alt let go a moment after C. (Under Wine an Alt
# released within a millisecond of the panel's show is sometimes read as
# held again, with no key event to tell, and the panel then rightly leaves
# Alt+Down alone.)
alt_c() {
  xdotool keydown alt key c
  sleep 0.3
  xdotool keyup alt
}

# Starts Wine's notepad as the application in front and sets notepad to its
# window id; notepad_active activates it until the window manager names it
# active.
start_notepad() {
  "$wine" notepad >"$root/notepad.out" 2>&1 & started+=("$!")
  notepad=$(hex "$(xdotool search --sync --name 'Notepad' | head -1)")
  wait_up_to 30 notepad_active || fail "notepad did not come to the front"
}
notepad_active() {
  [[ $(active) == "$notepad" ]] && return 0
  xdotool windowactivate "$notepad" >/dev/null 2>&1 || true
  return 1
}

# Where the running program ($exe, a self-test start with
# SKELVORAN_PROBE_LOG) shows the widget of an element id:
# "left,top,right,bottom".
element_rect() {
  local before found
  before=$(events element)
  SKELVORAN_SELFTEST=1 SKELVORAN_PROBE_LOG=$(windows_path "$SKELVORAN_PROBE_LOG") \
    "$wine" "$exe" --selftest-element="$1" >/dev/null 2>&1 ||
    fail "--selftest-element=$1 did not hand over"
  wait_events element $((before + 1)) || fail "no answer where $1 is"
  found=$(rect "$(last element)" rect)
  echo "${found//[][]/}"
}
