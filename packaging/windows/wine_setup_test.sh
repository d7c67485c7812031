#!/usr/bin/env bash
# The setup program of this build under Wine, on a private X display with
# openbox, as scripts/package-windows makes it:
# - a silent install ("/S") puts the deploy folder and uninstall.exe into
#   %LOCALAPPDATA%\Programs\Skelvoran, records that folder under
#   HKCU\Software\gwenlarch\Skelvoran, adds the entry of "Apps & features"
#   and the Start-menu shortcut;
# - the installed program starts (writing its start at log-on), a text copied
#   with xclip becomes an item;
# - a second silent install over the running program asks it to quit
#   ("--quit"), waits for it and replaces its files; the item is kept;
# - a silent uninstall over the program started again stops it, removes the
#   files, the shortcut, the start-at-log-on value, the record and the entry,
#   and keeps the data folder with the item.
# Arguments: the Windows build folder (its deploy_programs built), the folder
# that keeps the Wine prefix between runs, the source folder.
set -euo pipefail
build=$(cd "$1" && pwd)
mkdir -p "$2"
state=$(cd "$2" && pwd)
source_dir=$(cd "$3" && pwd)
source "$source_dir/app/platform/desktop_test_lib.sh"
source "$source_dir/app/platform/wine_test_lib.sh"

unset WINEPATH QT_PLUGIN_PATH TESSDATA_PREFIX
start_wine_desktop "$state/prefix"
SV_SETUP_COMPRESSOR=zlib SV_WIN_BUILD_DIR=$build "$source_dir/scripts/package-windows" --no-build \
  "$root/package" >"$root/package.log" 2>&1 || { cat "$root/package.log"; fail "no setup program"; }
setup=$(echo "$root"/package/Skelvoran-*-windows-x64-setup.exe)
deploy=${setup%-setup.exe}
[[ -f $setup && -d $deploy ]] || fail "no setup program in $root/package"

user_dir=$WINEPREFIX/drive_c/users/$(id -un)
local_app_data=$user_dir/AppData/Local
folder=$local_app_data/Programs/Skelvoran
shortcut="$user_dir/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Skelvoran.lnk"
data=$local_app_data/com.gwenlarch.skelvoran
database=$data/dev/db/clipboard.db
install_key='HKCU\Software\gwenlarch\Skelvoran'
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Skelvoran'
run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
fail_details() {
  tail -5 "$root/program.out" 2>/dev/null
  cat "$data"/logs/*.log 2>/dev/null | grep -E 'ERROR|WARN' | tail -10
}

# A fresh start: nothing installed, a data folder past the onboarding that
# starts at log-on.
rm -rf "$folder" "$shortcut" "$data"
"$wine" reg delete "$install_key" /f >/dev/null 2>&1 || true
"$wine" reg delete "$uninstall_key" /f >/dev/null 2>&1 || true
"$wine" reg delete "$run_key" /v Skelvoran /f >/dev/null 2>&1 || true
mkdir -p "$data/dev/config"
echo '{"general":{"autoStart":true},"appearance":{"language":"en-US"},"onboarding":{"completed":true}}' \
  >"$data/dev/config/settings.json"

# The value $2 of registry key $1 (the key's default value for ""), or nothing.
registry_value() {
  local name=${2:-(Default)} option=(/v "$2")
  [[ -z $2 ]] && option=(/ve)
  "$wine" reg query "$1" "${option[@]}" 2>/dev/null | tr -d '\r' |
    sed -n "s/^ *$name *REG_[A-Z_]* *//p" | head -1
}
windows_folder='C:\users\'"${user_dir##*/}"'\AppData\Local\Programs\Skelvoran'

installs() {
  timeout 180 "$wine" "$setup" /S || fail "the setup program failed ($*)"
}
installed_as_built() {
  diff -rq --exclude=portable.txt --exclude=uninstall.exe "$deploy" "$folder" ||
    fail "the install folder differs from the deploy folder"
  [[ -f $folder/uninstall.exe ]] || fail "no uninstall.exe"
}

installs "first install"
installed_as_built
[[ $(registry_value "$install_key" "") == "$windows_folder" ]] ||
  fail "the install record is '$(registry_value "$install_key" "")'"
version=${deploy##*/Skelvoran-}
version=${version%-windows-x64}
while IFS='|' read -r name value; do
  [[ $(registry_value "$uninstall_key" "$name") == "$value" ]] ||
    fail "the entry's $name is '$(registry_value "$uninstall_key" "$name")', not '$value'"
done <<EOF
DisplayName|Skelvoran
DisplayVersion|$version
Publisher|gwenlarch
DisplayIcon|$windows_folder\\skelvoran.exe,0
InstallLocation|$windows_folder
UninstallString|"$windows_folder\\uninstall.exe"
QuietUninstallString|"$windows_folder\\uninstall.exe" /S
EOF
[[ $(registry_value "$uninstall_key" EstimatedSize) =~ ^0x[0-9a-f]{4,}$ ]] ||
  fail "the entry's EstimatedSize is '$(registry_value "$uninstall_key" EstimatedSize)'"
[[ -f $shortcut ]] || fail "no Start-menu shortcut"
echo "install: the folder, uninstall.exe, the record, the entry and the shortcut: ok"

# The installed program, as a user starts it; $program is the pid.
program_runs() { kill -0 "$program" 2>/dev/null; }
start_installed() {
  (cd "$root" && exec "$wine" "$folder/skelvoran.exe") >>"$root/program.out" 2>&1 &
  program=$!
  started+=("$program")
  wait_up_to 120 test -f "$database" || fail "the installed program wrote no database"
}
items() { sqlite3 -readonly "file:$database?mode=ro" "SELECT COUNT(*) FROM clipboard_items" 2>/dev/null; }
start_installed
wait_up_to 60 sh -c "'$wine' reg query '$run_key' /v Skelvoran >/dev/null 2>&1" ||
  fail "the installed program did not register its start at log-on"
printf 'kept over the second install' | xclip -selection clipboard
wait_up_to 60 sh -c "[ \"\$(sqlite3 -readonly 'file:$database?mode=ro' 'SELECT COUNT(*) FROM clipboard_items' 2>/dev/null)\" = 1 ]" ||
  fail "the copy was not captured: $(items)"

installs "install over the running program"
program_runs && fail "the running program was not closed"
wait "$program" || fail "the running program did not quit in order"
installed_as_built
[[ $(items) == 1 ]] || fail "the item was lost: $(items)"
echo "a second install closes the running program in order and keeps its item: ok"

start_installed
timeout 60 "$wine" "$folder/uninstall.exe" /S || fail "the uninstaller failed"
# The uninstaller runs on from a copy of itself in the temporary folder.
gone() { [[ ! -e $folder && ! -e $shortcut ]] && ! program_runs; }
wait_up_to 90 gone || fail "the uninstaller left $(ls "$folder" 2>/dev/null | head -3) ${shortcut##*/}"
for key in "$install_key" "$uninstall_key"; do
  "$wine" reg query "$key" >/dev/null 2>&1 && fail "$key stayed"
done
"$wine" reg query "$run_key" /v Skelvoran >/dev/null 2>&1 && fail "the start-at-log-on value stayed"
[[ $(items) == 1 ]] || fail "a silent uninstall did not keep the history: $(items)"
echo "uninstall: the running program stopped; files, shortcut, start at log-on, record and entry gone; history kept: ok"
