#!/usr/bin/env bash
# Updates installed end to end under Wine, on a private X display with
# openbox, from a local HTTPS server whose manifests and packages Debian's
# minisign signs. The old release is the deploy folder of this build
# (scripts/package-windows) with its setup program; the new one is the next
# release's executable, packed as a portable package (a ZIP holding
# skelvoran.exe) and in the setup program of that folder with it in place
# (packaging/windows/make-setup).
# - A portable copy, whose start check finds nothing yet, checks when asked:
#   packages signed by another key, for another version and for another
#   target are refused after their download, with the old release still
#   running and nothing replaced; the real package downloads with progress,
#   and its installation swaps the executable and starts the new release,
#   which reads the hand-off record, keeps the copied item and the changed
#   setting, and checks as the new version.
# - An installed copy, which the old release's setup program installs
#   silently and which starts as the install kind Nsis, installs from the
#   update window through the new setup program with "/P", and, after its
#   start check downloaded the release in the background, silently with "/S"
#   once the user has been idle for ten minutes (the self-test's idle time);
#   the restart arguments arrive at the new release.
# - An installed copy refuses a setup program changed on disk after its
#   verification, and restarts the current version when the setup program
#   does not start.
# SV_SCREENSHOTS=<folder> keeps pictures of the update window's states there.
# Arguments: the Windows build folder, the next release's executable and its
# version, the folder that keeps the Wine prefix between runs.
set -euo pipefail
build=$(cd "$1" && pwd)
next_exe=$2
new_version=$3
mkdir -p "$4"
state=$(cd "$4" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
source_root=$(cd "$here/../.." && pwd)
source "$here/../platform/desktop_test_lib.sh"
source "$here/../platform/wine_test_lib.sh"
strip_tool=$(command -v x86_64-w64-mingw32-strip) || fail "no x86_64-w64-mingw32-strip"
command -v minisign >/dev/null || fail "no minisign (scripts/bootstrap installs it)"

unset WINEPATH QT_PLUGIN_PATH
start_wine_desktop "$state/prefix"
local_app_data=$(echo "$WINEPREFIX"/drive_c/users/*/AppData/Local)
temp_dir=$(echo "$WINEPREFIX"/drive_c/users/*/Temp)

# The old release: the deploy folder as its portable zip unpacks, and its
# setup program (packed fast: the test needs no small file).
export SV_SETUP_COMPRESSOR=zlib
SV_WIN_BUILD_DIR=$build "$source_root/scripts/package-windows" --no-build "$root/package" \
  >"$root/package.log" 2>&1 || { cat "$root/package.log"; fail "no deploy folder"; }
deploy=$(echo "$root"/package/Skelvoran-*-windows-x64)
[[ -f $deploy/skelvoran.exe && -f $deploy/portable.txt ]] || fail "no deploy folder in $root/package"
old_setup=$deploy-setup.exe
[[ -f $old_setup ]] || fail "no setup program in $root/package"
old_version=${deploy##*/Skelvoran-}
old_version=${old_version%-windows-x64}
# The new release, stripped as the deploy folder's programs are.
"$strip_tool" -o "$root/next.exe" "$next_exe"
[[ $new_version != "$old_version" ]] || fail "the next release is $old_version too"
strings -el "$root/next.exe" | grep -qx "$new_version" ||
  fail "the next release's version resource lacks $new_version"

# Two signing keys: the one the program trusts, and another.
for key in trusted other; do
  minisign -G -W -p "$root/$key.pub" -s "$root/$key.key" >/dev/null
done

# The packages: the portable ZIP, the new release's setup program (the
# deploy folder with the new executable), and a setup program that no
# system starts.
python3 - "$root" <<'EOF'
import os, sys, zipfile
root = sys.argv[1]
with zipfile.ZipFile(os.path.join(root, "portable.zip"), "w", zipfile.ZIP_DEFLATED) as package:
    package.write(os.path.join(root, "next.exe"), "skelvoran.exe")
with open(os.path.join(root, "broken-setup.exe"), "wb") as setup:
    setup.write(b"MZ" + b"\0" * 62 + b"not a program" * 1000)
EOF
cp -r "$deploy" "$root/next-release"
rm "$root/next-release/portable.txt"
cp "$root/next.exe" "$root/next-release/skelvoran.exe"
"$source_root/packaging/windows/make-setup" "$root/next-release" "$new_version" \
  "$build/windows/skelvoran.ico" "$root/setup.exe" >"$root/next-setup.log" 2>&1 ||
  { cat "$root/next-setup.log"; fail "no setup program of the next release"; }

# The server.
mkdir -p "$root/server"
python3 "$source_root/testing/https_server.py" "$root/server" >"$root/server.out" 2>"$root/server.err" &
started+=("$!")
wait_for test -s "$root/server.out" || fail "the server did not start: $(cat "$root/server.err")"
port=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["port"])' "$root/server.out")
cert=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["cert"])' "$root/server.out")
base=https://127.0.0.1:$port
python3 - "$root/config.json" "$base" "$(base64 -w0 "$root/trusted.pub")" "$(windows_path "$cert")" <<'EOF'
import json, sys
path, base, key, cert = sys.argv[1:]
json.dump({"updateEndpoints": [base + "/manifest.json"], "trustedKey": key, "caFile": cert},
          open(path, "w"))
EOF
export SKELVORAN_SELFTEST=1 SV_UPDATER_TEST_CONFIG=$(windows_path "$root/config.json")

# Serves release $1 (version) of target $2 with package $3 signed by key $4
# for the version $5 and target $6 of its trusted comment; "none" serves no
# manifest. The package comes in 64 KiB pieces, $7 seconds apart.
serve() {
  if [[ $1 == none ]]; then
    echo '{}' >"$root/server/routes.json"
    return
  fi
  local version=$1 target=$2 package=$3 key=$4 signed_version=$5 signed_target=$6 interval=${7:-0}
  cp "$root/$package" "$root/server/$package"
  rm -f "$root/server/$package.minisig"
  minisign -S -s "$root/$key.key" -m "$root/server/$package" -x "$root/server/$package.minisig" \
    -t "product:skelvoran version:$signed_version target:$signed_target" >/dev/null
  python3 - "$root/server" "$base" "$version" "$target" "$package" "$interval" <<'EOF'
import base64, json, os, sys
server, base, version, target, package, interval = sys.argv[1:]
signature = base64.b64encode(open(os.path.join(server, package + ".minisig"), "rb").read()).decode()
manifest = {"version": version, "notes": "## What's new\n- Faster search\n<hr>\n## 新功能\n- 更快的搜索",
            "pub_date": "2026-12-01T00:00:00Z", "skelvoran": {"schema": 1},
            "platforms": {target: {"url": base + "/pkg/" + package, "signature": signature}}}
json.dump(manifest, open(os.path.join(server, "manifest.json"), "w"))
routes = {"/manifest.json": {"file": os.path.join(server, "manifest.json")},
          "/pkg/" + package: {"file": os.path.join(server, package), "interval": float(interval)}}
json.dump(routes, open(os.path.join(server, "routes.json") + ".tmp", "w"))
os.replace(os.path.join(server, "routes.json") + ".tmp", os.path.join(server, "routes.json"))
EOF
}
serve none

# How many manifest requests came from version $1 so far.
checks_by() {
  local count
  count=$(grep -c "\"path\": \"/manifest.json\".*\"User-Agent\": \"Skelvoran/$1 updater\"" \
    "$root/server/requests.jsonl" 2>/dev/null) || true
  echo "${count:-0}"
}

export SKELVORAN_PROBE_LOG=$root/probe.log
probe_log=$(windows_path "$SKELVORAN_PROBE_LOG")
# Runs the program of folder $1 with the rest as its arguments, in the
# background; its pid in $program.
start_program() {
  local folder=$1
  shift
  SKELVORAN_PROBE_LOG=$probe_log "$wine" "$folder/skelvoran.exe" "$@" >>"$root/program.out" 2>&1 &
  program=$!
  started+=("$program")
}
# A verb for the running program, through a second start of the same copy.
verb() {
  SKELVORAN_PROBE_LOG=$probe_log "$wine" "$copy/skelvoran.exe" "$@" >>"$root/verbs.out" 2>&1 ||
    fail "the second start with $* did not hand over"
}
# The element $1 of a window of the running program: "left,top,right,bottom"
# and, after a tab, its text.
element() {
  local before found
  before=$(events element)
  verb "--selftest-element=$1"
  wait_events element $((before + 1)) || fail "no answer where $1 is"
  found=$(last element)
  echo "$(rect "$found" rect | tr -d '[]')	$(grep -o '"text":.*}$' <<<"$found" | cut -c8- | sed 's/}$//')"
}
shown() { [[ $(element "$1" | cut -f1) =~ ^-?[0-9]+, ]]; }
click() {
  local left top right bottom
  IFS=, read -r left top right bottom <<<"$(element "$1" | cut -f1)"
  [[ $bottom =~ ^[0-9]+$ ]] || fail "$1 is not shown"
  xdotool mousemove $(((left + right) / 2)) $(((top + bottom) / 2)) click 1
}
body_text() { element update-body | cut -f2; }
# What the programs started here logged (a self-test run logs to its
# standard error; the programs that they start log nowhere).
app_log() { cat "$root/program.out" 2>/dev/null || true; }
logged() { app_log | grep -q -- "$1"; }
fail_details() {
  tail -5 "$root/program.out" 2>/dev/null
  app_log | grep -E 'updat|handoff|install|ERROR|WARN' | tail -25
  tail -3 "$root/server/requests.jsonl" 2>/dev/null | cut -c1-200
}
# A picture of the update window with its frame, while it shows; shot_again
# takes the same place once more, without asking the program.
shot() {
  [[ -z ${SV_SCREENSHOTS:-} ]] && return 0
  local left top right bottom
  IFS=, read -r left top right bottom <<<"$(element update-window | cut -f1)"
  [[ $bottom =~ ^[0-9]+$ ]] || return 0
  # With the window's own title bar above its content.
  shot_area="$((right - left + 40))x$((bottom - top + 64))+$((left - 20))+$((top - 44))"
  shot_again "$1"
}
shot_again() {
  [[ -z ${SV_SCREENSHOTS:-} ]] && return 0
  mkdir -p "$SV_SCREENSHOTS"
  import -window root -crop "$shot_area" +repage "$SV_SCREENSHOTS/$1.png"
}
# The window of the running program in the state whose body text holds $1.
wait_body() {
  for _ in $(seq 60); do
    [[ $(body_text) == *"$1"* ]] && return 0
    sleep 1
  done
  return 1
}

# The program's processes in this Wine prefix.
program_processes() {
  local pid
  for pid in $(pgrep -f 'skelvoran\.exe' || true); do
    tr '\0' '\n' 2>/dev/null <"/proc/$pid/environ" | grep -qx "WINEPREFIX=$WINEPREFIX" && echo "$pid"
  done
}
no_program() { [[ -z $(program_processes) ]]; }
quit_program() {
  verb --selftest-quit
  wait_up_to 60 no_program || fail "the program did not quit"
}

# Where the setup program installs, with its record and its entry in the
# list of installed programs.
installed=$local_app_data/Programs/Skelvoran
install_key='HKCU\Software\gwenlarch\Skelvoran'
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Skelvoran'

# A fresh copy of the old release: portable in folder $1 with $2 = portable,
# installed by the old release's setup program, silently, with $2 =
# installed (in its default folder, $1 unused); settings of language $3 and
# theme $4. The server has no release yet.
make_copy() {
  rm -rf "$temp_dir"/Skelvoran-*-updater-*
  serve none
  local data
  if [[ $2 == portable ]]; then
    copy=$1
    rm -rf "$copy"
    cp -r "$deploy" "$copy"
    data=$copy/data/dev
  else
    copy=$installed
    rm -rf "$copy"
    "$wine" reg delete "$install_key" /f >/dev/null 2>&1 || true
    "$wine" reg delete "$uninstall_key" /f >/dev/null 2>&1 || true
    timeout 120 "$wine" "$old_setup" /S || fail "the old release's setup program failed"
    [[ -f $copy/uninstall.exe ]] && cmp -s "$copy/skelvoran.exe" "$deploy/skelvoran.exe" ||
      fail "the old release's setup program did not install into $copy"
    rm -rf "$local_app_data"/com.gwenlarch.skelvoran*
    data=$local_app_data/com.gwenlarch.skelvoran.selftest-platform/dev
  fi
  mkdir -p "$data/config"
  printf '{"appearance":{"language":"%s","theme":"%s"},"onboarding":{"completed":true}}' "$3" "$4" \
    >"$data/config/settings.json"
  settings_file=$data/config/settings.json
  : >"$SKELVORAN_PROBE_LOG"
  echo "copy $copy, test folder $root"
}

# The program's arguments, which the new release gets again: the platform
# self-test on the real clipboard.
program_arguments=(--selftest-platform --selftest-real-clipboard)
# Starts the copy and waits until it runs as the install kind $1 and its
# start check asked the server as the old release.
start_copy() {
  local checks
  checks=$(checks_by "$old_version")
  new_checks=$(checks_by "$new_version")
  : >"$root/program.out"
  start_program "$copy" "${program_arguments[@]}"
  wait_up_to 90 wait_events ready 1 || fail "the program did not get ready"
  wait_for logged "updater ready: $1" || fail "the copy does not run as $1"
  checked_since() { [[ $(checks_by "$old_version") -gt $checks ]]; }
  wait_up_to 60 checked_since || fail "no start check as $old_version"
}

# A copied item and a changed setting, which the new release must keep.
remember_user_data() {
  printf 'kept across the update' | xclip -selection clipboard
  # The two verbs run side by side in the program: the count waits until the
  # read has stored the copy.
  local reads
  reads=$(events read_now)
  verb --selftest-read-now
  wait_events read_now $((reads + 1)) || fail "the copy was not read"
  verb --selftest-count
  wait_events count 1 || fail "no count"
  [[ $(field "$(last count)" total) == 1 ]] || fail "the copy was not captured: $(last count)"
  verb '--selftest-settings={"appearance":{"preferencesSidebarCollapsed":true}}'
  wait_for grep -q '"preferencesSidebarCollapsed": *true' "$settings_file" ||
    fail "the setting was not stored"
}

# The manifest requests of the new release before it was started.
new_checks=0
# The new release runs: it checked as the new version, took the hand-off
# record (and found that the update took), kept the item and the setting,
# and its executable is the new one.
check_new_release_runs() {
  new_release_checked() { [[ $(checks_by "$new_version") -gt $new_checks ]]; }
  wait_up_to 90 new_release_checked || fail "the new release did not check as $new_version"
  cmp -s "$copy/skelvoran.exe" "$root/next.exe" || fail "skelvoran.exe is not the new release"
  [[ ! -e $(dirname "$settings_file")/../update-handoff.json ]] || fail "the hand-off record stayed"
  local counts
  counts=$(events count)
  verb --selftest-count
  wait_events count $((counts + 1)) || fail "the new release did not count"
  [[ $(field "$(last count)" total) == 1 ]] || fail "the new release lost the item: $(last count)"
  grep -q '"preferencesSidebarCollapsed": *true' "$settings_file" || fail "the setting was lost"
}

# Asks the running program to check; waits for the window's body $1.
check_now() {
  verb --selftest-update-check
  wait_for shown update-window || fail "no update window"
  wait_body "$1" || fail "the update window says '$(body_text)', not '$1'"
}

# Downloads from the open window; the package is refused with $1 in the
# window, and nothing changed.
refused_download() {
  click update-download
  wait_body "$1" || fail "the download was not refused with '$1': '$(body_text)'"
  kill -0 "$program" || fail "the old release ended"
  cmp -s "$copy/skelvoran.exe" "$deploy/skelvoran.exe" || fail "skelvoran.exe was replaced"
  click update-ok
}

portable_key=windows-x86_64-portable
nsis_key=windows-x86_64-nsis

# --- A portable copy through the update window, in English and light ---
make_copy "$root/portable" portable en-US light
start_copy Portable
remember_user_data
serve "$new_version" $portable_key portable.zip other "$new_version" $portable_key
check_now "$new_version"
shot update-available-en-US-light
refused_download "signature verification failed"
serve "$new_version" $portable_key portable.zip trusted "$old_version" $portable_key
check_now "$new_version"
refused_download "version:$new_version"
serve "$new_version" $portable_key portable.zip trusted "$new_version" $nsis_key
check_now "$new_version"
refused_download "target:$portable_key"

# Whether the old release ended, with code 0.
old_release_ended() {
  wait_up_to 90 sh -c "! kill -0 $program 2>/dev/null" || fail "the old release did not end"
  wait "$program" || fail "the old release did not end with 0"
}
# Downloads the offered release from the update window until it is ready to
# install, with pictures of each state named after the look $1 (such as
# en-US-light).
download_from_window() {
  click update-download
  wait_for shown update-cancel || fail "the download did not start"
  sleep 1
  shot "update-downloading-$1"
  wait_up_to 120 shown update-install || fail "the download did not get ready: '$(body_text)'"
  shot "update-ready-$1"
}
# Downloads and installs the offered release from the update window, until
# the old release has ended. No second start while the program hands over:
# it could find no instance to hand its arguments to.
install_from_window() {
  download_from_window "$1"
  click update-install
  for i in 1 2 3 4; do shot_again "update-installing-$1-$i"; done
  old_release_ended
}

serve "$new_version" $portable_key portable.zip trusted "$new_version" $portable_key 0.02
check_now "$new_version"
install_from_window en-US-light
check_new_release_runs
[[ $(events ready) -ge 2 ]] || fail "the new release was not started with --selftest-platform"
wait_up_to 30 sh -c "[ ! -e '$copy/skelvoran.exe.old' ]" || fail "skelvoran.exe.old stayed"
quit_program
echo "portable: refusals, download with progress, swap and the new release: ok"

# Whether the old release started the setup program with the parameters $1.
setup_started_with() { logged "starting installer .*\.exe $1[[:cntrl:]]*\$"; }
# The update directory of version $1 with its package, once the download is whole.
downloaded_package() {
  local file
  for file in "$temp_dir"/Skelvoran-"$1"-updater-*/*; do
    [[ -f $file && $(stat -c %s "$file") == "$2" ]] && echo "$file" && return 0
  done
  return 1
}

# --- An installed copy through the update window and the setup program with
# "/P", in Chinese and dark ---
make_copy - installed zh-CN dark
start_copy Nsis
remember_user_data
serve "$new_version" $nsis_key setup.exe trusted "$new_version" $nsis_key 0.02
check_now "$new_version"
shot update-available-zh-CN-dark
install_from_window zh-CN-dark
setup_started_with "/P /R /UPDATE /ARGS ${program_arguments[*]}" ||
  fail "the setup program was not started with /P and the restart arguments"
check_new_release_runs
[[ $(events ready) -ge 2 ]] || fail "the new release did not get its restart arguments"
quit_program
echo "installed, interactive: the setup program with /P and the new release: ok"

# --- An installed copy whose start check downloads the release in the
# background; once the user has been idle for ten minutes, the setup program
# runs with "/S" ---
make_copy - installed en-US light
serve "$new_version" $nsis_key setup.exe trusted "$new_version" $nsis_key
start_copy Nsis
remember_user_data
wait_up_to 60 downloaded_package "$new_version" "$(stat -c %s "$root/setup.exe")" >/dev/null ||
  fail "the start check did not download the release"
verb --selftest-idle=600
old_release_ended
setup_started_with "/S /R /UPDATE /ARGS ${program_arguments[*]} --auto-launch" ||
  fail "the setup program was not started with /S and the restart arguments"
check_new_release_runs
quit_program
echo "installed, silent: ten idle minutes, the setup program with /S and the new release: ok"

# --- An installed copy refuses a setup program changed after its
# verification, and restarts itself when the setup program does not start ---
make_copy - installed en-US dark
start_copy Nsis
serve "$new_version" $nsis_key setup.exe trusted "$new_version" $nsis_key 0.02
check_now "$new_version"
shot update-available-en-US-dark
download_from_window en-US-dark
package=$(downloaded_package "$new_version" "$(stat -c %s "$root/setup.exe")") ||
  fail "no downloaded setup program"
printf 'X' >>"$package"
click update-install
wait_body "installer changed after verification" ||
  fail "the changed setup program was not refused: '$(body_text)'"
kill -0 "$program" || fail "the old release ended"
cmp -s "$copy/skelvoran.exe" "$deploy/skelvoran.exe" || fail "skelvoran.exe was replaced"
click update-ok

broken_version=${new_version%.*}.$((${new_version##*.} + 1))
serve "$broken_version" $nsis_key broken-setup.exe trusted "$broken_version" $nsis_key
check_now "$broken_version"
click update-download
wait_up_to 120 shown update-install || fail "the download did not get ready: '$(body_text)'"
readies=$(events ready)
click update-install
old_release_ended
wait_up_to 90 wait_events ready $((readies + 1)) || fail "the current version did not restart"
logged "installer did not start, restarting the current version" ||
  fail "no log line of the setup program that did not start"
cmp -s "$copy/skelvoran.exe" "$deploy/skelvoran.exe" || fail "skelvoran.exe was replaced"
[[ ! -e $(dirname "$settings_file")/../update-handoff.json ]] || fail "the hand-off record stayed"
quit_program
echo "installed: a changed setup program refused, one that does not start restarts the old release: ok"
